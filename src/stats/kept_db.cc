/*
 * Keeps each day's spins and big hits, and the machines' nominal odds, in an SQLite file named
 * after the data file, and checks, copies and restores that file. Reading goes through
 * open_reading, which takes a missing or empty database as nothing kept; writing goes through
 * open_writing, which makes the file and its tables first. Both ask ours() whether the file
 * belongs to this program before any row is used. Connections and statements are released at the
 * end of their scope, and failures come back as a Status worded for the player.
 */
#include "stats/kept_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "platform/fs.h"
#include "platform/lock.h"
#include "store/image.h"

namespace stats {

namespace {

constexpr int kApplicationId = 0x4C554D49;  // "LUMI"
// ours() accepts files up to this version and refuses later ones.
constexpr int kVersion = 1;

// The key (day, machine) is what the upsert in keep_pairs relies on, and it is the order each_pair
// reads in. The machine range is written out here and has to agree with kMachines, which the
// readers check against.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS pairs("
    " day INTEGER NOT NULL CHECK(day >= 0),"
    " machine INTEGER NOT NULL CHECK(machine BETWEEN 0 AND 65),"
    " spins INTEGER NOT NULL CHECK(spins >= 0),"
    " hits INTEGER NOT NULL CHECK(hits >= 0),"
    " PRIMARY KEY(day, machine)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS nominal("
    " machine INTEGER PRIMARY KEY CHECK(machine BETWEEN 0 AND 65),"
    " odds REAL NOT NULL CHECK(odds >= 1));";

std::string shown_db(const std::string& path) { return "データベース" + store::shown_path(path); }

bool exists(const std::string& path) {
  struct stat st;
  return platform::fs().stat(path, st).is_ok();
}

// The permission bits of the data file, which the database never exceeds;
// rw for all, as the umask leaves it, when there is no data file.
mode_t data_mode(const std::string& data_path) {
  struct stat st;
  // The mask drops execute bits: a data file of mode 0750 gives 0640.
  if (platform::fs().stat(data_path, st)) return st.st_mode & 0666;
  return 0666;
}

// One connection, closed on every way out.
class Db {
 public:
  ~Db() {
    if (db_) sqlite3_close_v2(db_);
  }
  platform::Status open(const std::string& path, int flags) {
    path_ = path;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually hands back a connection even when opening fails. Its message is read before
      // the close, and the pointer is cleared so that the destructor does not close it again.
      platform::Status s = fail(rc, "を開けません");
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return s;
    }
    // Waits up to five seconds for another connection's lock before giving up as busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    return {};
  }
  sqlite3* get() const { return db_; }
  // What failed, said for the player: a damaged file as such.
  platform::Status fail(int rc, const char* what) const {
    const char* why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // Extended codes carry the primary code in their low byte: 267 is a special case of 11,
    // SQLITE_CORRUPT, and is reported as damage too.
    int base = rc & 0xFF;
    if (base == SQLITE_NOTADB || base == SQLITE_CORRUPT)
      return platform::Status::bad_data(shown_db(path_) + "が壊れています（" + why + "）");
    return platform::Status::of(platform::Fault::sys, 0,
                                shown_db(path_) + what + "（" + why + "）");
  }
  platform::Status exec(const char* sql, const char* what = "を読めません") const {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? platform::Status{} : fail(rc, what);
  }
  // The first column of the first row of `sql` as a whole number.
  platform::Status integer(const char* sql, int64_t& v) const {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        v = sqlite3_column_int64(st, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_OK ? platform::Status{} : fail(rc, "を読めません");
  }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// Owns one prepared statement. It must go before its Db does, so it is declared after it, and rc()
// has to be checked before the statement is stepped.
class Statement {
 public:
  Statement(const Db& db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db.get(), sql, -1, &st_, nullptr);
  }
  ~Statement() { sqlite3_finalize(st_); }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_;
};

// Whether an opened database is one of ours: true with `tables` when it
// is (an empty file is one with no tables yet); a refusal otherwise.
platform::Status ours(const Db& db, const std::string& path, bool& tables) {
  int64_t id = 0, version = 0, n = 0;
  if (platform::Status s = db.integer("PRAGMA application_id", id); !s) return s;
  if (platform::Status s = db.integer("PRAGMA user_version", version); !s) return s;
  if (platform::Status s = db.integer(
          "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('pairs','nominal')",
          n);
      !s)
    return s;
  int64_t any = 0;
  if (platform::Status s = db.integer("SELECT count(*) FROM sqlite_master", any); !s) return s;
  // A new file has application id 0 and an empty schema. An id of 0 with anything in the schema is
  // some other program's database and is refused below.
  if (id == 0 && any == 0) {
    tables = false;
    return {};
  }
  // Both tables must be there; a file with the right id but just one of them is refused as well.
  if (id != kApplicationId || n != 2)
    return platform::Status::bad_data(shown_db(path) + "は lumi のデータベースではありません");
  if (version > kVersion)
    return platform::Status::bad_data(shown_db(path) + "はこの lumi-data より新しい版のものです");
  tables = true;
  return {};
}

// Opens the database for reading; `present` false (and ok) when there is
// none or it holds nothing yet.
platform::Status open_reading(const std::string& path, Db& db, bool& present) {
  present = false;
  if (!exists(path)) return {};
  // Read-write without creating, so a transaction a killed writer left is
  // rolled back rather than refusing to read; read-only where not allowed.
  if (platform::Status s = db.open(path, SQLITE_OPEN_READWRITE); !s) {
    // If read-only fails too, the first attempt's error is the one reported.
    if (platform::Status r = db.open(path, SQLITE_OPEN_READONLY); !r) return s;
  }
  return ours(db, path, present);
}

// Opens the database for writing, making it (no more open than the data
// file) when there is none, with its tables.
platform::Status open_writing(const std::string& data_path, Db& db) {
  const std::string path = kept_db_path(data_path);
  const mode_t mode = data_mode(data_path);
  {
    // The file is made here and not by SQLite, so that it gets the data file's mode from the
    // start. The block ends the handle's life before SQLite opens the file: under POSIX, closing
    // any descriptor of a file drops the process's locks on it, SQLite's included.
    std::unique_ptr<platform::Handle> f;
    if (platform::Status s = platform::fs().open(path, O_RDWR | O_CREAT | O_NOFOLLOW, mode, f); !s)
      return platform::Status::sys(s.err(), shown_db(path) + "を作れません");
    // With a data file of 0600 and a database of 0644, the surplus bits are 0044 and the mode
    // becomes 0600. Bits are only taken away, never added.
    struct stat st;
    // An older file more open than the data file is brought down to it.
    if (f->stat(st) && (st.st_mode & 0777 & ~mode) != 0) (void)f->chmod(st.st_mode & mode);
  }
  if (platform::Status s = db.open(path, SQLITE_OPEN_READWRITE); !s) return s;
  bool tables = false;
  if (platform::Status s = ours(db, path, tables); !s) return s;
  if (tables) return {};
  char sql[512];
  // Tables, id and version are made in one transaction; tables left without the id would be
  // refused by ours() from then on. IF NOT EXISTS lets a second process that also saw an empty
  // file run this harmlessly. The text takes about 460 of the 512 bytes, so a longer schema needs
  // a larger buffer, or the COMMIT is cut off.
  snprintf(sql, sizeof sql,
           "BEGIN IMMEDIATE;%sPRAGMA application_id=%d;PRAGMA user_version=%d;COMMIT", kSchema,
           kApplicationId, kVersion);
  platform::Status s = db.exec(sql, "に書き込めません");
  // A failure part way can leave the transaction open. The rollback's own result is dropped so
  // that the first error is reported.
  if (!s) (void)db.exec("ROLLBACK");
  return s;
}

platform::Status each_pair(const Db& db, const std::function<void(const KeptPair&)>& take) {
  Statement st(db, "SELECT day, machine, spins, hits FROM pairs ORDER BY day, machine");
  if (st.rc() != SQLITE_OK) return db.fail(st.rc(), "を読めません");
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    int64_t day = sqlite3_column_int64(st.get(), 0), m = sqlite3_column_int64(st.get(), 1);
    int64_t spins = sqlite3_column_int64(st.get(), 2), hits = sqlite3_column_int64(st.get(), 3);
    // Rows the checks of the table let through but a day cannot hold.
    if (day < 0 || day > UINT32_MAX || m < 0 || m >= kMachines || spins < 0 || hits < 0 ||
        spins > INT32_MAX || hits > INT32_MAX)
      continue;
    take({static_cast<uint32_t>(day), static_cast<int>(m), static_cast<int32_t>(spins),
          static_cast<int32_t>(hits)});
  }
  // A failure part way comes after earlier rows were handed to `take`, so a caller may hold some
  // of the pairs when the status is not ok.
  return rc == SQLITE_DONE ? platform::Status{} : db.fail(rc, "を読めません");
}

// A name for a file beside `at` while it is being written.
std::string temp_beside(const std::string& at) {
  static std::mt19937 gen{std::random_device{}()};
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The name stays in the folder of `at`, so the later rename does not cross file systems.
  std::string s = at + ".tmp-";
  // sizeof counts the closing null, which must not be drawn.
  for (int i = 0; i < 6; ++i) s += letters[gen() % (sizeof letters - 1)];
  return s;
}

// Copies everything of `from` into `to` in one step of the backup
// interface: one transaction on `to`.
platform::Status backup_into(const Db& from, const Db& to) {
  sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  // SQLite leaves the error of a failed init on the destination connection.
  if (!b) return to.fail(sqlite3_errcode(to.get()), "に書き込めません");
  int rc = sqlite3_backup_step(b, -1);
  // Finish must run after a failed step too, as it releases the backup and rolls back what was
  // written to `to`.
  int done = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE)
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT ? from.fail(rc, "を読めません")
                                                       : to.fail(rc, "に書き込めません");
  if (done != SQLITE_OK) return to.fail(done, "に書き込めません");
  return {};
}

}  // namespace

std::string kept_db_path(const std::string& data_path) {
  size_t slash = data_path.rfind('/');
  size_t dot = data_path.rfind('.');
  // The last dot counts as the start of an extension only inside the file name and not at its
  // head: "/x/LUMI.DAT" gives "/x/LUMI.DB", while "/a.b/data" gives "/a.b/data.DB" and "/x/.data"
  // gives "/x/.data.DB".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return data_path + ".DB";
  return data_path.substr(0, dot) + ".DB";
}

// The histories must already hold their odds, since each pair is checked against them. Pairs for
// machines or days outside the histories are passed over.
platform::Status fill_kept_pairs(const std::string& data_path, std::vector<History>& machines) {
  Db db;
  bool present = false;
  if (platform::Status s = open_reading(kept_db_path(data_path), db, present); !s || !present)
    return s;
  return each_pair(db, [&](const KeptPair& p) {
    if (static_cast<size_t>(p.machine) >= machines.size()) return;
    History& h = machines[p.machine];
    if (p.day >= h.size()) return;
    Day& d = h[p.day];
    // The data file has the last word: 3000 spins with 10 hits fit odds of 300, but once that day
    // is changed to 310 the pair is left out and the day keeps its odds alone.
    if (!pair_agrees(d.odds, p.spins, p.hits)) return;
    d.spins = p.spins;
    d.hits = p.hits;
  });
}

platform::Status read_kept_pairs(const std::string& data_path, std::vector<KeptPair>& pairs,
                                 bool* present_out) {
  pairs.clear();
  Db db;
  bool present = false;
  const std::string path = kept_db_path(data_path);
  // This tells whether the file exists, even when it holds no tables or cannot be opened, unlike
  // `present`, which needs the tables.
  if (present_out) *present_out = exists(path);
  if (platform::Status s = open_reading(path, db, present); !s || !present) return s;
  return each_pair(db, [&](const KeptPair& p) { pairs.push_back(p); });
}

platform::Status read_nominal_odds(const std::string& data_path,
                                   std::array<std::optional<double>, kMachines>& odds) {
  // Cleared first, so that without a database no machine keeps a value from an earlier call.
  odds.fill(std::nullopt);
  Db db;
  bool present = false;
  if (platform::Status s = open_reading(kept_db_path(data_path), db, present); !s || !present)
    return s;
  Statement st(db, "SELECT machine, odds FROM nominal");
  if (st.rc() != SQLITE_OK) return db.fail(st.rc(), "を読めません");
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    int64_t m = sqlite3_column_int64(st.get(), 0);
    double n = sqlite3_column_double(st.get(), 1);
    if (m >= 0 && m < kMachines && n >= 1) odds[m] = n;
  }
  return rc == SQLITE_DONE ? platform::Status{} : db.fail(rc, "を読めません");
}

platform::Status keep_pairs(const std::string& data_path, std::span<const KeptPair> pairs) {
  // Nothing to keep must not create a database.
  if (pairs.empty()) return {};
  Db db;
  if (platform::Status s = open_writing(data_path, db); !s) return s;
  // One transaction holds the whole batch, so either all the pairs are kept or none. IMMEDIATE
  // takes the write lock now and not at the first insert.
  if (platform::Status s = db.exec("BEGIN IMMEDIATE", "に書き込めません"); !s) return s;
  platform::Status s;
  {
    // A pair for a day and machine already kept replaces the old one, so importing the same data
    // twice leaves one row for each.
    Statement st(
        db,
        "INSERT INTO pairs(day, machine, spins, hits) VALUES(?,?,?,?) "
        "ON CONFLICT(day, machine) DO UPDATE SET spins=excluded.spins, hits=excluded.hits");
    if (st.rc() != SQLITE_OK) s = db.fail(st.rc(), "に書き込めません");
    for (size_t i = 0; s && i < pairs.size(); ++i) {
      const KeptPair& p = pairs[i];
      sqlite3_bind_int64(st.get(), 1, p.day);
      sqlite3_bind_int(st.get(), 2, p.machine);
      sqlite3_bind_int(st.get(), 3, p.spins);
      sqlite3_bind_int(st.get(), 4, p.hits);
      int rc = sqlite3_step(st.get());
      if (rc != SQLITE_DONE) s = db.fail(rc, "に書き込めません");
      // The statement has to be reset before it can be bound and stepped for the next pair.
      sqlite3_reset(st.get());
    }
  }
  if (s) s = db.exec("COMMIT", "に書き込めません");
  // This also covers a COMMIT that failed, after which the transaction can still be open.
  if (!s) (void)db.exec("ROLLBACK");
  return s;
}

platform::Status set_nominal_odds(const std::string& data_path, int machine,
                                  std::optional<double> odds) {
  Db db;
  // Clearing a value must not create a database just to delete from it.
  if (!odds && !exists(kept_db_path(data_path))) return {};
  if (platform::Status s = open_writing(data_path, db); !s) return s;
  // Both statements number their parameters, so the machine is ?1 either way. A single statement
  // is its own transaction, and odds below 1 are refused by the table's check.
  Statement st(db, odds ? "INSERT INTO nominal(machine, odds) VALUES(?1,?2) "
                          "ON CONFLICT(machine) DO UPDATE SET odds=excluded.odds"
                        : "DELETE FROM nominal WHERE machine=?1");
  if (st.rc() != SQLITE_OK) return db.fail(st.rc(), "に書き込めません");
  sqlite3_bind_int(st.get(), 1, machine);
  if (odds) sqlite3_bind_double(st.get(), 2, *odds);
  int rc = sqlite3_step(st.get());
  return rc == SQLITE_DONE ? platform::Status{} : db.fail(rc, "に書き込めません");
}

platform::Status check_kept_db(const std::string& data_path, std::vector<std::string>& problems,
                               bool& present) {
  return check_db_file(kept_db_path(data_path), problems, present);
}

platform::Status check_db_file(const std::string& path, std::vector<std::string>& problems,
                               bool& present) {
  problems.clear();
  present = exists(path);
  if (!present) return {};
  Db db;
  if (platform::Status s = db.open(path, SQLITE_OPEN_READONLY); !s) return s;
  // A sound file yields the single row "ok", a damaged one a row for each problem found. Those
  // rows go into `problems`, and the status fails when the check cannot run to its end or ours()
  // refuses the file.
  Statement st(db, "PRAGMA integrity_check");
  if (st.rc() != SQLITE_OK) return db.fail(st.rc(), "を読めません");
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st.get(), 0);
    std::string line = t ? reinterpret_cast<const char*>(t) : "";
    if (line != "ok") problems.push_back(line);
  }
  if (rc != SQLITE_DONE) return db.fail(rc, "を読めません");
  bool tables = false;
  return ours(db, path, tables);
}

// The copy is built under a temporary name, synced, and then renamed over `to`. Until the rename,
// an older copy at `to` stays whole, and a failure before it removes the temporary file.
platform::Status copy_kept_db(const std::string& from, const std::string& to, unsigned mode) {
  Db src;
  if (platform::Status s = src.open(from, SQLITE_OPEN_READONLY); !s) return s;
  platform::Fs& fs = platform::fs();
  std::string tmp;
  std::unique_ptr<platform::Handle> f;
  platform::Status made;
  // O_EXCL ensures that no existing file is reused. Just a name already taken is worth another
  // try; other errors end the loop at once.
  for (int i = 0; i < 100 && !f; ++i) {
    tmp = temp_beside(to);
    made = fs.open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 0666, f);
    if (!made && made.err() != EEXIST) break;
  }
  if (!f) return platform::Status::sys(made.err(), shown_db(to) + "を作れません");
  platform::Status s;
  {
    // The block closes the connection before the sync below, so SQLite has finished with the file
    // by then.
    Db dst;
    s = dst.open(tmp, SQLITE_OPEN_READWRITE);
    if (s) s = backup_into(src, dst);
  }
  if (s) {
    // Syncing must come before the rename, or a crash could leave the final name on a file whose
    // contents never reached the disk.
    if (platform::Status synced = f->sync(); !synced)
      s = platform::Status::sys(synced.err(), shown_db(to) + "に書き込めません");
  }
  (void)f->close();
  if (s) {
    if (platform::Status moved = fs.rename(tmp, to); !moved)
      s = platform::Status::sys(moved.err(), shown_db(to) + "を作れません");
  }
  if (!s) {
    (void)fs.unlink(tmp);
    (void)fs.unlink(tmp + "-journal");
    return s;
  }
  // The rename is itself a change to the folder and needs its own sync. If that fails an error is
  // returned although the copy is already in place.
  return platform::sync_dir(platform::dir_of(to));
}

platform::Status restore_kept_db(const std::string& from, const std::string& data_path) {
  Db src;
  if (platform::Status s = src.open(from, SQLITE_OPEN_READONLY); !s) return s;
  bool tables = false;
  // The source is examined in full before the destination is opened, so a foreign or damaged file
  // leaves the present database untouched.
  if (platform::Status s = ours(src, from, tables); !s) return s;
  int64_t fine = 0;
  if (platform::Status s =
          src.integer("SELECT count(*) FROM pragma_quick_check WHERE quick_check='ok'", fine);
      !s)
    return s;
  // The check gives exactly one "ok" row for a sound file; rows describing damage do not match,
  // and the count is then 0.
  if (fine != 1) return platform::Status::bad_data(shown_db(from) + "が壊れています");
  Db dst;
  if (platform::Status s = open_writing(data_path, dst); !s) return s;
  // The backup is one transaction on the destination, so a failed restore leaves the earlier
  // contents.
  return backup_into(src, dst);
}

}  // namespace stats
