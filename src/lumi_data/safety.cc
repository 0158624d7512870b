/*
 * Copies the data file into the backup folder and then the database beside that copy, the two tied
 * together only by a shared stem. The data copy has to come first, because its path gives the
 * database copy its name. A copy already there is reused only when its bytes and its database both
 * match what is held now, so reuse skips the database step as well.
 */
#include "lumi_data/safety.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "stats/kept_db.h"

namespace lumi_data {

std::string database_copy_path(const std::string& made) {
  std::string_view copy = made;
  // The packed extension goes first, so that .DAT.zst and .DAT copies both lead to the same .DB
  // name.
  if (copy.ends_with(store::packed_ext)) copy.remove_suffix(store::packed_ext.size());
  return stats::kept_db_path(std::string(copy));
}

platform::Status copy_database_beside(const std::string& data_path, const std::string& made,
                                      bool& copied) {
  copied = false;
  const std::string db = stats::kept_db_path(data_path);
  struct stat st;
  // A database that cannot be statted counts as none: success, with `copied` left false.
  if (!platform::fs().stat(db, st)) return {};
  unsigned mode = 0600;
  // Only read and write bits carry over, so a data file of mode 0755 gives 0644; if it cannot be
  // statted, the copy stays with its owner alone.
  if (platform::fs().stat(data_path, st)) mode = st.st_mode & 0666;
  platform::Status s = stats::copy_kept_db(db, database_copy_path(made), mode);
  copied = s.is_ok();
  return s;
}

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return platform::fs().stat(path, st).is_ok();
}

// Whether the database beside the copy at `copy` holds what the data file's
// database holds now (or neither is there). Copies are made through
// SQLite, so their bytes differ from the file's: what they hold is
// compared.
bool database_unchanged(const std::string& data_path, const std::string& copy) {
  const std::string companion = database_copy_path(copy);
  const bool have = exists(stats::kept_db_path(data_path));
  // A database on one side only is a difference, even when the data files are equal byte for byte.
  if (have != exists(companion)) return false;
  if (!have) return true;
  // The companion is the database of a data file of the copy's stem.
  std::string as_data = companion.substr(0, companion.size() - 3) + ".DAT";
  std::vector<stats::KeptPair> now, then;
  std::array<std::optional<double>, stats::kMachines> odds_now, odds_then;
  // A failed read on either side counts as changed, so a copy that cannot be compared is not taken
  // for a match.
  return stats::read_kept_pairs(data_path, now).is_ok() &&
         stats::read_kept_pairs(as_data, then).is_ok() && now == then &&
         stats::read_nominal_odds(data_path, odds_now).is_ok() &&
         stats::read_nominal_odds(as_data, odds_then).is_ok() && odds_now == odds_then;
}

}  // namespace

platform::Status copy_data_file(const std::string& data_path, std::string_view bytes,
                                const std::string& dir, store::MadeCopy& made,
                                const std::string& keep) {
  // The callback captures by reference and is meant for use during this call.
  return store::make_copy(
      data_path, bytes, dir, platform::local_time(), made, keep,
      [&](const std::string& copy) { return database_unchanged(data_path, copy); });
}

std::string copy_made_text(const std::string& what, const store::MadeCopy& made) {
  if (made.fresh) return what + "の安全コピー: " + store::shown_path(made.path) + "\n";
  return what + "は安全コピー" + store::shown_path(made.path) +
         "と同じ内容なので、新しいコピーは作りませんでした\n";
}

platform::Status make_safety_copy(const store::HeldData& held, bool database_changes) {
  store::MadeCopy made;
  platform::Status s =
      copy_data_file(held.path, held.image.bytes(), store::backup_dir(held.path), made);
  if (!s) return platform::Status::of(s.fault(), s.err(), "安全コピーを作れません: " + s.message());
  out(copy_made_text("元のデータファイル", made));
  if (!made.fresh) return s;  // its database's copy is there too
  bool copied = false;
  if (platform::Status d = copy_database_beside(held.path, made.path, copied); !d) {
    // Failing here stops a command that would change a database with no copy of it; otherwise the
    // data file's copy is enough to go on.
    if (database_changes)
      return platform::Status::of(d.fault(), d.err(),
                                  "データベースの安全コピーを作れません: " + d.message());
    err("データベースの安全コピーは作れませんでした: " + d.message() + "\n");
  } else if (copied) {
    out("元のデータベースの安全コピー: " + store::shown_path(database_copy_path(made.path)) + "\n");
  }
  return platform::Status::ok();
}

}  // namespace lumi_data
