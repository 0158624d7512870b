#include "dialog_kit/shown.h"

#include "platform/console.h"

namespace dialog_kit {

bool shown_ok(const platform::Status& s) {
  if (s) return true;
  platform::out(s.message());
  return false;
}

}  // namespace dialog_kit
