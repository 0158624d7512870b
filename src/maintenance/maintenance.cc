#include <cstdlib>

#include "maintenance/prompt.h"
#include "platform/console.h"
#include "platform/encoding.h"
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

void report_write(const platform::IoResult& r) {
  if (r.err)
    platform::outf("\nデータファイルの書き込みに失敗しました: %s\n",
                   platform::errtext(r.err).c_str());
  else
    platform::out("\nデータファイルの書き込みが途中で終わりました\n");
}

bool sync_file() {
  if (int e = store::fptr->sync()) {
    platform::outf("\nデータファイルをディスクに書き出せません: %s\n",
                   platform::errtext(e).c_str());
    return false;
  }
  return true;
}

}  // namespace maintenance
