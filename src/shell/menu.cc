#include "shell/menu.h"

#include <cstring>
#include <optional>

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

}  // namespace

// Every answer but 1..5 ends the program.
[[noreturn]] void run_menu(store::DataFile& data, const store::ProgramFiles& files,
                           bool page_feed) {
  dialog_kit::Session session(data);
  const forecast::Sinks sinks{files, page_feed};
  for (;;) {
    if (!dialog_kit::shown_ok(data.renew_today())) platform::quit(1);
    platform::show_held();
    platform::out("\n1:初期化  2.登録名入力  3:データ入力  4:データ参照  5:予想  6:終了 > ");
    switch (dialog_kit::read_field(1, session.answer)) {
      case '1':
        maintenance::initialise_dialog(session);
        break;
      case '2':
        maintenance::naming_dialog(session);
        break;
      case '3':
        maintenance::entry_dialog(session);
        break;
      case '4':
        reference::browser(session, files, page_feed);
        break;
      case '5':
        forecast::dialog(session, sinks);
        break;
      default:
        platform::quit(0);
    }
  }
}

int run(int argc, char** argv) {
  int status = 0;
  std::string failure;
  store::DataFile data;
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
    if (!dialog_kit::shown_ok(data.startup(files, platform::out))) platform::quit(1);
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
    run_menu(data, files, page_feed);
  } catch (const platform::Exit& e) {
    status = e.status;
  } catch (...) {
    // Out of memory, say: the terminal back first, then a word, status 1.
    failure = platform::failure_text(std::current_exception());
    status = 1;
  }
  data.close();
  platform::restore_terminal();
  if (!failure.empty()) platform::report_fatal(failure);
  return status;
}

}  // namespace shell
