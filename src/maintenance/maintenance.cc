#include <cstdlib>

#include "maintenance/prompt.h"
#include "platform/console.h"
#include "shell/field.h"
#include "shell/menu.h"
#include "store/datafile.h"

namespace maintenance {

int ask_machine(const char* prompt) {
  for (;;) {
    shell::show();
    platform::out(prompt);
    if (shell::edit(2, shell::tmp) == 0) return -1;
    int num = std::atoi(shell::tmp);
    if (num >= 0 && num < store::machines) return num;
  }
}

void end_if_lost() {
  if (store::lost()) platform::quit(1);
}

}  // namespace maintenance
