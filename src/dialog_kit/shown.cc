#include "dialog_kit/shown.h"

#include "platform/console.h"

namespace dialog_kit {

bool shown_ok(const platform::Status& s) {
  if (s) return true;
  // An empty message: the failure has been told before.
  if (!s.message().empty()) platform::out(s.message() + "\n");
  return false;
}

}  // namespace dialog_kit
