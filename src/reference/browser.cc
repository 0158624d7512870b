#include "reference/browser.h"

#include <cstdlib>

#include "dialog_kit/field.h"
#include "dialog_kit/machine_list.h"
#include "platform/console.h"
#include "reference/page.h"
#include "store/datafile.h"
#include "store/program_files.h"

namespace reference {

void browser(dialog_kit::Session& session, const store::ProgramFiles& files, bool page_feed) {
  const store::DataFile& data = session.data;
  char* answer = session.answer;
  for (;;) {
    dialog_kit::show_machine_list(data.names());
    platform::show_held();
    platform::out("\nデータを参照する台を選んで下さい > ");
    if (!dialog_kit::read_field(2, answer)) return;
    int16_t num = static_cast<int16_t>(atoi(answer));
    // The first page ends with today once there are twenty days to show.
    uint32_t i = data.today() > 19 ? data.today() - 19 : 0;
    while (num >= 0 && num < store::machines) {
      (void)history(data, "CON", num, i);  // a failure has been shown; the keys go on
      platform::show_held();               // a failed output's message, under the page shown again
      platform::out("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
      switch (dialog_kit::read_field(1, answer)) {
        case '1':
          if (i < store::total - page_days) i += page_days;
          break;
        case '2':
          i = i >= page_days ? i - page_days : 0;
          break;
        case '3':
          ++num;
          break;
        case '4':
          --num;
          break;
        case '5': {
          platform::Holding h;
          (void)history(data, "PRN", num, i, page_feed);
          break;
        }
        case '6': {
          platform::Holding h;
          (void)history(data, files.machine_report(num), num, i);
          break;
        }
        default:
          num = store::machines;
          break;
      }
    }
  }
}

}  // namespace reference
