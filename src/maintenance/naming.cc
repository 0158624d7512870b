// Menu choice 2: a machine's name, typed as one word.
#include <string>

#include "dialog_kit/machine_list.h"
#include "dialog_kit/shown.h"
#include "maintenance/lost.h"
#include "maintenance/maintenance.h"
#include "platform/console.h"
#include "store/datafile.h"

namespace maintenance {

namespace {

// Reads a word and stores it, padded with blanks to 22 bytes, as machine
// `num`'s name. End of input stores nothing.
void register_name(int num) {
  for (;;) {
    platform::out("\n登録名を入力して下さい > ");
    std::string word;
    platform::WordResult r = platform::console().read_word(word, store::name_len);
    if (r == platform::WordResult::end_of_input) return;
    if (r == platform::WordResult::refused) {
      platform::out("登録名に使えない文字が含まれています\n");
      continue;
    }
    word.resize(store::name_len, ' ');
    if (!dialog_kit::shown_ok(store::set_name(num, word.c_str()))) end_if_lost();
    return;
  }
}

}  // namespace

void naming_dialog() {
  for (;;) {
    int num = dialog_kit::ask_machine("\n登録名を入力する台を選んで下さい > ");
    if (num < 0) return;
    register_name(num);
  }
}

}  // namespace maintenance
