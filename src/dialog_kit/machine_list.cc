#include "dialog_kit/machine_list.h"

#include <cstdlib>

#include "dialog_kit/answer.h"
#include "dialog_kit/field.h"
#include "platform/console.h"
#include "store/datafile.h"

namespace dialog_kit {

char tmp[answer_size] = {};

void show() {
  static_assert(3 * list_rows == store::machines);
  for (int r = 0; r < list_rows; ++r)
    platform::outf("%2d:%22s %2d:%22s %2d:%22s\n", r, store::name[r], r + list_rows,
                   store::name[r + list_rows], r + 2 * list_rows, store::name[r + 2 * list_rows]);
}

int ask_machine(const char* prompt) {
  for (;;) {
    show();
    platform::show_held();
    platform::out(prompt);
    if (edit(2, tmp) == 0) return -1;
    int num = std::atoi(tmp);
    if (num >= 0 && num < store::machines) return num;
  }
}

}  // namespace dialog_kit
