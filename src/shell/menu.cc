#include "shell/menu.h"

#include <cstring>

#include "forecast/dialog.h"
#include "maintenance/maintenance.h"
#include "platform/clock.h"
#include "platform/console.h"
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
    {'1', [] { maintenance::initialise_dialog(); }},
    {'2', [] { maintenance::naming_dialog(); }},
    {'3', [] { maintenance::entry_dialog(); }},
    {'4', [] { reference::browser(progpath); }},
    {'5', [] { forecast::dialog(progpath); }},
};

void menu_loop() {
  for (;;) {
    renew_today();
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
  try {
    platform::console();  // raw mode from here on, restored on every way out
    progpath = platform::program_path(argc > 0 ? argv[0] : nullptr);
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
  }
  store::shutdown();
  platform::restore_terminal();
  return status;
}

}  // namespace shell
