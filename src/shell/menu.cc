#include "shell/menu.h"

#include <cstring>
#include <optional>

#include "dialog_kit/answer.h"
#include "dialog_kit/field.h"
#include "dialog_kit/shown.h"
#include "forecast/dialog.h"
#include "maintenance/maintenance.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/fatal.h"
#include "platform/progpath.h"
#include "platform/sink.h"
#include "platform/terminal.h"
#include "reference/browser.h"
#include "shell/usage.h"
#include "store/datafile.h"
#include "store/leftovers.h"
#include "store/program_files.h"

namespace shell {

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
  if (!dialog_kit::shown_ok(store::renew_today())) platform::quit(1);
}

// Every answer but 1..5 ends the program.
void menu_loop(const store::ProgramFiles& files, bool page_feed) {
  const forecast::Sinks sinks{files, page_feed};
  for (;;) {
    renew_today();
    platform::show_held();
    platform::out("\n1:初期化  2.登録名入力  3:データ入力  4:データ参照  5:予想  6:終了 > ");
    switch (dialog_kit::edit(1, dialog_kit::tmp)) {
      case '1':
        maintenance::initialise_dialog();
        break;
      case '2':
        maintenance::naming_dialog();
        break;
      case '3':
        maintenance::entry_dialog();
        break;
      case '4':
        reference::browser(files, page_feed);
        break;
      case '5':
        forecast::dialog(sinks);
        break;
      default:
        platform::quit(0);
    }
  }
}

}  // namespace

int run(int argc, char** argv) {
  int status = 0;
  std::string failure;
  try {
    platform::console();  // raw mode from here on, restored on every way out
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    std::optional<std::string> p = platform::program_path(argv0);
    // Asked what lumi is, it says so and touches no file.
    if (std::optional<std::string> info = info_asked(argc, argv, p.value_or(""))) {
      platform::out(*info);
      platform::quit(0);
    }
    if (!p) {
      // The data file lies beside the program file: one made anywhere else
      // would be an empty stranger in place of the player's own.
      platform::outf(
          "\nプログラムファイル'%s'の場所が分かりません（/proc/self/exe が読めず、PATH "
          "にも見つかりません）。\nデータファイルを探せないため終了します。\n",
          platform::console_to_cp932_lossy(argv0 ? argv0 : "").c_str());
      platform::quit(1);
    }
    const store::ProgramFiles files(*p);
    if (!dialog_kit::shown_ok(store::startup(files, platform::out))) platform::quit(1);
    platform::protect_file(files.data());  // no report is ever written into it
    // Only now, with the data file locked, is no other lumi here writing a
    // report: what is left under a report's temporary name is a leftover.
    (void)dialog_kit::shown_ok(store::remove_report_leftovers(files));
    banner();
    bool page_feed = false;  // "/L"
    if (argc == 2) {
      page_feed = is_switch(argv[1]);
    } else if (argc == 3) {
      page_feed = is_switch(argv[2]);
    } else if (argc != 1) {
      platform::out("\nパラメータエラーです。\n");
      platform::quit(1);
    }
    menu_loop(files, page_feed);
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
