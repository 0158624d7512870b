#include "reference/browser.h"

#include <cstdlib>

#include "platform/console.h"
#include "reference/history.h"
#include "shell/field.h"
#include "shell/menu.h"
#include "store/datafile.h"
#include "store/fileget.h"

namespace reference {

void browser(std::string& path) {
  using shell::tmp;
  for (;;) {
    shell::show();
    platform::show_held();
    platform::out("\nデータを参照する台を選んで下さい > ");
    if (!shell::edit(2, tmp)) return;
    int16_t num = static_cast<int16_t>(atoi(tmp));
    // The first page ends with today once there are twenty days to show.
    uint32_t i = store::today > 19 ? store::today - 19 : 0;
    while (num >= 0 && num < store::machines) {
      history("CON", num, i);
      platform::show_held();  // a failed output's message, under the page shown again
      platform::out("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
      switch (shell::edit(1, tmp)) {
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
          history("PRN", num, i);
          break;
        }
        case '6': {
          platform::Holding h;
          // The machine number in three digits names the machine report file.
          history(store::fileget(path, platform::format("%d", num + 1000).substr(1)), num, i);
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
