#include "shell/menu.h"

#include <cstring>
#include <optional>

#include "forecast/dialog.h"
#include "maintenance/maintenance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/fatal.h"
#include "platform/progpath.h"
#include "platform/terminal.h"
#include "reference/browser.h"
#include "shell/field.h"
#include "store/datafile.h"

namespace shell {

int16_t prt = 0;
char tmp[51] = {};
std::string progpath;

namespace {

void banner() {
  platform::out("==========================================\n");
  platform::out("パチンコ予想ソフト ルミナク2000 (03.26.2000)\n");
  platform::out("==========================================\n");
}

bool is_switch(const char* arg) {
  std::string s(arg);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s == "/L";
}

void renew_today() {
  platform::LocalDate t = platform::local_date();
  store::today = store::daycalc(static_cast<int16_t>(t.year), static_cast<int16_t>(t.month),
                                static_cast<int16_t>(t.day)) -
                 store::start;
  if (store::today >= store::total) {
    platform::out("\n使用期限が切れました。\n");
    platform::quit(1);
  }
}

// One handler per menu choice; every other answer ends the program.
struct Entry {
  char key;
  void (*handler)();
};
const Entry entries[] = {
    {'1', [] { maintenance::initialise_dialog(); }}, {'2', [] { maintenance::naming_dialog(); }},
    {'3', [] { maintenance::entry_dialog(); }},      {'4', [] { reference::browser(progpath); }},
    {'5', [] { forecast::dialog(progpath); }},
};

void menu_loop() {
  for (;;) {
    renew_today();
    platform::show_held();
    platform::out("\n1:初期化  2.登録名入力  3:データ入力  4:データ参照  5:予想  6:終了 > ");
    char c = edit(1, tmp);
    const Entry* e = nullptr;
    for (const Entry& x : entries)
      if (x.key == c) e = &x;
    if (!e) platform::quit(0);
    e->handler();
  }
}

}  // namespace

void show() {
  for (int r = 0; r < 22; ++r)
    platform::outf("%2d:%22s %2d:%22s %2d:%22s\n", r, store::name[r], r + 22, store::name[r + 22],
                   r + 44, store::name[r + 44]);
}

int run(int argc, char** argv) {
  int status = 0;
  std::string failure;
  try {
    platform::console();  // raw mode from here on, restored on every way out
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    std::optional<std::string> p = platform::program_path(argv0);
    if (!p) {
      // The data file lies beside the program file: one made anywhere else
      // would be an empty stranger in place of the player's own.
      platform::outf(
          "\nプログラムファイル'%s'の場所が分かりません（/proc/self/exe が読めず、PATH "
          "にも見つかりません）。\nデータファイルを探せないため終了します。\n",
          platform::console_to_cp932_lossy(argv0 ? argv0 : "").c_str());
      platform::quit(1);
    }
    progpath = *p;
    if (!store::startup(progpath)) platform::quit(1);
    banner();
    prt = 0;
    if (argc == 2) {
      if (is_switch(argv[1])) prt = 1;
    } else if (argc == 3) {
      if (is_switch(argv[2])) prt = 1;
    } else if (argc != 1) {
      platform::out("\nパラメータエラーです。\n");
      platform::quit(1);
    }
    menu_loop();
  } catch (const platform::Exit& e) {
    status = e.status;
  } catch (...) {
    // Out of memory, say: the terminal back first, then a word, status 1.
    failure = platform::failure_text(std::current_exception());
    status = 1;
  }
  store::shutdown();
  platform::restore_terminal();
  if (!failure.empty()) platform::report_fatal(failure);
  return status;
}

}  // namespace shell
