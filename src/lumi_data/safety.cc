#include "lumi_data/safety.h"

#include <sys/stat.h>

#include "platform/clock.h"
#include "stats/kept_db.h"
#include "store/backup.h"

namespace lumi_data {

std::string database_copy_path(const std::string& made) { return stats::kept_db_path(made); }

platform::Status copy_database_beside(const std::string& data_path, const std::string& made,
                                      bool& copied) {
  copied = false;
  const std::string db = stats::kept_db_path(data_path);
  struct stat st;
  if (::stat(db.c_str(), &st) != 0) return {};
  unsigned mode = 0600;
  if (::stat(data_path.c_str(), &st) == 0) mode = st.st_mode & 0666;
  platform::Status s = stats::copy_kept_db(db, database_copy_path(made), mode);
  copied = s.is_ok();
  return s;
}

bool make_safety_copy(Context& ctx, const store::HeldData& held, bool database_changes) {
  std::string made;
  platform::Status s = store::make_copy(held.path, held.image.bytes(), store::backup_dir(held.path),
                                        platform::local_time(), made);
  if (!s) {
    ctx.fail("安全コピーを作れません: " + s.message());
    return false;
  }
  out("元のデータファイルの安全コピー: " + store::shown_path(made) + "\n");
  bool copied = false;
  if (platform::Status d = copy_database_beside(held.path, made, copied); !d) {
    if (database_changes) {
      ctx.fail("データベースの安全コピーを作れません: " + d.message());
      return false;
    }
    err("データベースの安全コピーは作れませんでした: " + d.message() + "\n");
  } else if (copied) {
    out("元のデータベースの安全コピー: " + store::shown_path(database_copy_path(made)) + "\n");
  }
  return true;
}

}  // namespace lumi_data
