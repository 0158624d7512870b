// lumi-data restore: a safety copy put back as the data file, after a copy
// of the file as it is now.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "lumi_data/commands/commands.h"
#include "lumi_data/inspect.h"
#include "lumi_data/safety.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/newfile.h"
#include "stats/kept_db.h"
#include "store/backup.h"
#include "store/image.h"

namespace lumi_data {

namespace {

struct RestoreArgs {
  std::string copy;
  bool force = false;
};

// COPY as typed: a path, or the name of a copy in the backup folder, where
// a name as copies were called before they were compressed finds the
// compressed one.
std::string copy_path(const Context& ctx, const std::string& copy) {
  if (copy.find('/') != std::string::npos) return copy;
  const std::string at = store::backup_dir(ctx.data_path()) + "/" + copy;
  const std::string packed = at + std::string(store::packed_ext);
  struct stat st;
  if (platform::fs().stat(at, st).err() == ENOENT && platform::fs().stat(packed, st)) return packed;
  return at;
}

// Whether the data file `data` has a database beside it.
bool database_there(const std::string& data) {
  struct stat st;
  return platform::fs().stat(stats::kept_db_path(data), st).is_ok();
}

void restore_database(Context& ctx, const std::string& companion, const std::string& data) {
  if (platform::Status s = stats::restore_kept_db(companion, data); !s) {
    ctx.fail(s.message());
    ctx.fail("データベースは戻せませんでした");
    return;
  }
  out("データベース" + store::shown_path(stats::kept_db_path(data)) + "を" +
      store::shown_path(companion) + "の内容に戻しました\n");
}

// The copy at `path` (`shown_copy` in messages) read into `img`, and
// looked at: a copy lumi could not have written (a stray file, a damaged
// disk) would put nonsense where the figures were, and is put back only
// with `force`.
platform::Status read_checked_copy(const std::string& path, const std::string& shown_copy,
                                   bool force, int32_t today, store::Image& img) {
  std::string bytes;
  platform::Status s = store::read_copy(path, shown_copy, bytes);
  if (s && !img.assign(std::move(bytes)))
    s = platform::Status::bad_data(shown_copy + "は壊れています");
  if (!s) return platform::Status::of(s.fault(), s.err(), s.message() + "。何も変更していません");
  if (Inspection found = inspect(img.bytes(), today); !found.clean()) {
    if (!force)
      return platform::Status::bad_data(shown_copy + "には lumi が書くはずのない内容があります:\n" +
                                        found.text() +
                                        "何も変更していません（それでも戻すには --force）");
    err(shown_copy + "には lumi が書くはずのない内容がありますが、--force で戻します:\n" +
        found.text());
  }
  return platform::Status::ok();
}

// The data file `held` holds (at `data`) replaced by the copy `img` from
// `path`, after a safety copy of it as it is; the database put back from
// `companion` too when the copy has one (`with_db`).
void put_back(Context& ctx, const std::string& data, platform::LockedFile& held,
              const store::Image& img, const std::string& path, bool with_db,
              const std::string& companion) {
  const std::string shown = "データファイル" + store::shown_path(data);
  // The file as it is, whatever its length: a damaged one is what a
  // restore is for, and it is kept too.
  std::string now;
  if (platform::Status r = store::read_whole(held, shown, now); !r) return ctx.fail(r);
  if (now == img.bytes() && !with_db) {
    out(shown + "はこの安全コピーと同じ内容です。何も変更していません\n");
    return;
  }
  if (now != img.bytes()) {
    if (platform::Status r = store::replaceable(data, held); !r) return ctx.fail(r);
  }
  store::MadeCopy made;
  // The copy put back is kept, however old: the message below names it.
  platform::Status c = copy_data_file(data, now, store::backup_dir(data), made, path);
  if (!c) {
    ctx.fail("安全コピーを作れません: " + c.message());
    ctx.fail("安全コピーが作れないので、何も変更していません");
    return;
  }
  out(copy_made_text("今のデータファイル", made));
  bool copied = false;
  platform::Status d = platform::Status::ok();
  if (made.fresh) d = copy_database_beside(data, made.path, copied);
  if (!d) {
    ctx.fail("データベースの安全コピーを作れません: " + d.message());
    if (with_db) {
      ctx.fail("安全コピーが作れないので、何も変更していません");
      return;
    }
  } else if (copied) {
    out("今のデータベースの安全コピー: " + store::shown_path(database_copy_path(made.path)) + "\n");
  }
  std::unique_ptr<platform::LockedFile> fresh;
  if (now != img.bytes()) {
    if (platform::Status w = platform::replace_locked(data, held, img.bytes(), fresh); !w)
      return ctx.fail(w);
    out(shown + "を" + store::shown_path(path) + "の内容に戻しました\n");
  } else {
    out(shown + "はこの安全コピーと同じ内容です\n");
  }
  if (with_db)
    restore_database(ctx, companion, data);
  else if (copied || (!made.fresh && database_there(data)))
    out("この安全コピーにはデータベースが付いていないので、データベースはそのままです\n");
}

void run_restore(Context& ctx, const RestoreArgs& args) {
  const std::string path = copy_path(ctx, args.copy);
  store::Image img;
  if (platform::Status s = read_checked_copy(path, "安全コピー" + store::shown_path(path),
                                             args.force, ctx.today(), img);
      !s)
    return ctx.fail(s);
  // The database copied beside it, checked before anything changes.
  const std::string companion = database_copy_path(path);
  std::vector<std::string> damage;
  bool with_db = false;
  if (platform::Status d = stats::check_db_file(companion, damage, with_db);
      !d || !damage.empty()) {
    ctx.fail((d ? "データベース" + store::shown_path(companion) + "が壊れています" : d.message()) +
             "。何も変更していません");
    return;
  }
  const std::string data = ctx.data_path();
  const std::string shown = "データファイル" + store::shown_path(data);
  std::unique_ptr<platform::LockedFile> held;
  platform::Holder who;
  platform::Status s = platform::open_locked(data, platform::Lock::exclusive, held, &who);
  if (s.fault() == platform::Fault::sys && s.err() == ENOENT) {
    // No data file at all: the copy becomes it.
    if (platform::Status made = platform::create_atomically(data, img.bytes()); !made)
      return ctx.fail(platform::Status::sys(made.err(), shown + "を作れません"));
    out("安全コピーから" + shown + "を作りました\n");
    // Locked now that it exists, as every writer of the database is.
    s = platform::open_locked(data, platform::Lock::exclusive, held);
    if (s && with_db) restore_database(ctx, companion, data);
    if (!s) ctx.fail(s);
    return;
  }
  if (s.fault() == platform::Fault::in_use)
    return ctx.fail(store::in_use_text(shown, who, false) + "。何も変更していません");
  if (!s) return ctx.fail(s);
  put_back(ctx, data, *held, img, path, with_db, companion);
}

}  // namespace

void add_restore(CLI::App& app, Context& ctx) {
  auto args = std::make_shared<RestoreArgs>();
  CLI::App* sub = app.add_subcommand(
      "restore", "安全コピーをデータファイルに戻します（今のファイルは先に安全コピーにします）");
  sub->add_option("COPY", args->copy, "戻す安全コピー: lumi-data backups の名前、またはパス")
      ->required()
      ->type_name("");
  sub->add_flag("--force", args->force,
                "check が問題とする内容（-1 より小さい値、今日より後の値、正しくない名前）のある"
                "コピーでも戻す");
  sub->callback([&ctx, args] { run_restore(ctx, *args); });
}

}  // namespace lumi_data
