/*
 * Asks the store for a copy and passes a failure to `hold`, so the message waits for the next
 * `show_held`.
 */
#include "maintenance/safety_copy.h"

#include "platform/console.h"
#include "store/safety.h"

namespace maintenance {

void before_change(store::DataFile& data) {
  // Nothing is returned: the caller stores its change either way.
  if (platform::Status s = store::copy_before_first_change(data); !s)
    platform::hold("\n安全コピーを作れません（入力はこのまま記録します）: " + s.message() + "\n");
}

bool copy_before_initialise(store::DataFile& data) {
  platform::Status s = store::copy_data_file(data);
  if (s) return true;
  platform::hold("\n安全コピーを作れません: " + s.message() +
                 "\n安全コピーがないので初期化はしません\n");
  return false;
}

}  // namespace maintenance
