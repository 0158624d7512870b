/*
 * Two nested loops run the dialog: the outer one asks for a machine, the inner one redraws a page
 * and acts on one key. The machine number also steers the inner loop, which ends once it leaves
 * the valid range. The first day shown, top, stays put when the machine changes.
 */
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
    int16_t machine = static_cast<int16_t>(atoi(answer));
    // The first page ends with today once there are twenty days to show.
    uint32_t top = data.today() > 19 ? data.today() - 19 : 0;
    while (machine >= 0 && machine < store::machines) {
      (void)history(data, "CON", machine, top);  // a failure has been shown; the keys go on
      platform::show_held();  // a failed output's message, under the page shown again
      platform::out("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
      switch (dialog_kit::read_field(1, answer)) {
        case '1':
          // The start moves on only if a day is left there: from total - 21 it goes to total - 1,
          // a page of one day, while total - 20 stays.
          if (top < store::total - page_days) top += page_days;
          break;
        case '2':
          top = top >= page_days ? top - page_days : 0;
          break;
        case '3':
          ++machine;
          break;
        case '4':
          // From machine 0 this gives -1, which leads back to the list.
          --machine;
          break;
        case '5': {
          platform::Holding h;
          (void)history(data, "PRN", machine, top, page_feed);
          break;
        }
        case '6': {
          platform::Holding h;
          (void)history(data, files.machine_report(machine), machine, top);
          break;
        }
        default:
          machine = store::machines;
          break;
      }
    }
  }
}

}  // namespace reference
