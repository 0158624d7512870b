// Menu choice 2: a machine's name, typed as one line.
#include <string>

#include "dialog_kit/machine_list.h"
#include "dialog_kit/shown.h"
#include "maintenance/lost.h"
#include "maintenance/maintenance.h"
#include "maintenance/name_line.h"
#include "maintenance/safety_copy.h"
#include "platform/console.h"
#include "store/datafile.h"

namespace maintenance {

namespace {

const char kNamePrompt[] = "\n登録名を入力して下さい > ";

// Reads lines until one is a name and stores it, padded with blanks to 22
// bytes, as machine `num`'s name. A line that cannot be a name is refused
// whole and the name asked again; end of input stores nothing.
void register_name(store::DataFile& data, int num) {
  platform::out(kNamePrompt);
  for (;;) {
    std::string line, name;
    if (!platform::console().read_line(line)) return;
    switch (name_from_line(line, name)) {
      case NameLine::blank:
        continue;
      case NameLine::refused:
        platform::out("登録名に使えない文字が含まれています\n");
        platform::out(kNamePrompt);
        continue;
      case NameLine::too_long:
        platform::out("登録名が長すぎます（22バイト、全角11文字まで）\n");
        platform::out(kNamePrompt);
        continue;
      case NameLine::ok:
        break;
    }
    name.resize(store::name_len, ' ');
    before_change(data);
    if (!dialog_kit::shown_ok(data.set_name(num, name.c_str()))) end_if_lost(data);
    return;
  }
}

}  // namespace

void naming_dialog(dialog_kit::Session& session) {
  for (;;) {
    int num = dialog_kit::ask_machine(session, "\n登録名を入力する台を選んで下さい > ");
    if (num < 0) return;
    register_name(session.data, num);
  }
}

}  // namespace maintenance
