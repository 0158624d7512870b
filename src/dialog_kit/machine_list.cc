/*
 * Prints the numbered machine list and asks for a machine, showing the list again after each
 * number out of range.
 */
#include "dialog_kit/machine_list.h"

#include <cstdlib>

#include "dialog_kit/field.h"
#include "platform/console.h"

namespace dialog_kit {

void show_machine_list(const store::Names& names) {
  // Keeps every index into names in range: row 0 shows machines 0, 22 and 44.
  static_assert(3 * list_rows == store::machines);
  for (int r = 0; r < list_rows; ++r)
    platform::outf("%2d:%22s %2d:%22s %2d:%22s\n", r, names[r], r + list_rows, names[r + list_rows],
                   r + 2 * list_rows, names[r + 2 * list_rows]);
}

int ask_machine(Session& session, const char* prompt) {
  for (;;) {
    show_machine_list(session.data.names());
    platform::show_held();
    platform::out(prompt);
    // Tested before atoi, which would turn an empty answer into machine 0.
    if (read_field(2, session.answer) == 0) return -1;
    int num = std::atoi(session.answer);
    if (num >= 0 && num < store::machines) return num;
  }
}

}  // namespace dialog_kit
