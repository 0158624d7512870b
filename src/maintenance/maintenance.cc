/*
 * Asks for a machine number and guards changes to the data file. A failed safety copy only warns
 * before an entry, but makes the caller skip an initialisation.
 */
#include <cstdlib>

#include "maintenance/prompt.h"
#include "platform/console.h"
#include "shell/field.h"
#include "shell/menu.h"
#include "store/datafile.h"
#include "store/safety.h"

namespace maintenance {

int ask_machine(const char* prompt) {
  for (;;) {
    shell::show();
    // Messages held by the copy functions below come out here, ahead of the prompt.
    platform::show_held();
    platform::out(prompt);
    // Empty input gives -1, which is never a machine number.
    if (shell::edit(2, shell::tmp) == 0) return -1;
    int num = std::atoi(shell::tmp);
    if (num >= 0 && num < store::machines) return num;
  }
}

void before_change() {
  if (platform::Status s = store::copy_before_first_change(); !s)
    platform::hold("\n安全コピーを作れません（入力はこのまま記録します）: " + s.message() + "\n");
}

bool copy_before_initialise() {
  platform::Status s = store::copy_data_file();
  if (s) return true;
  platform::hold("\n安全コピーを作れません: " + s.message() +
                 "\n安全コピーがないので初期化はしません\n");
  return false;
}

void end_if_lost() {
  if (store::lost()) platform::quit(1);
}

}  // namespace maintenance
