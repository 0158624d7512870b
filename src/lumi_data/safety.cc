#include "lumi_data/safety.h"

#include "platform/clock.h"
#include "store/backup.h"

namespace lumi_data {

bool make_safety_copy(Context& ctx, const store::HeldData& held) {
  std::string made;
  platform::Status s = store::make_copy(held.path, held.image.bytes(), store::backup_dir(held.path),
                                        platform::local_time(), made);
  if (!s) {
    ctx.fail("安全コピーを作れません: " + s.message());
    return false;
  }
  out("元のデータファイルの安全コピー: " + store::shown_path(made) + "\n");
  return true;
}

}  // namespace lumi_data
