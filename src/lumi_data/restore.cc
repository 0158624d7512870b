// lumi-data restore: a safety copy put back as the data file, after a copy
// of the file as it is now.
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "lumi_data/commands.h"
#include "lumi_data/safety.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/newfile.h"
#include "stats/kept_db.h"
#include "store/backup.h"
#include "store/image.h"

namespace lumi_data {

namespace {

// COPY as typed: a path, or the name of a copy in the backup folder.
std::string copy_path(const Context& ctx, const std::string& copy) {
  if (copy.find('/') != std::string::npos) return copy;
  return store::backup_dir(ctx.data_path()) + "/" + copy;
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

void run_restore(Context& ctx, const std::string& copy) {
  const std::string path = copy_path(ctx, copy);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ctx.fail(platform::Status::sys(errno, "安全コピー" + store::shown_path(path) + "を開けません"));
    return;
  }
  store::Image img;
  {
    platform::LockedFile f(fd);
    if (platform::Status s = store::read_image(f, "安全コピー" + store::shown_path(path), img);
        !s) {
      ctx.fail(s.message() + "。何も変更していません");
      return;
    }
  }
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
  platform::Status s =
      platform::open_locked_file(data, platform::Lock::exclusive, true, held, &who);
  if (s.fault() == platform::Fault::sys && s.err() == ENOENT) {
    // No data file at all: the copy becomes it.
    if (int e = platform::create_atomically(data, img.bytes())) {
      ctx.fail(platform::Status::sys(e, shown + "を作れません"));
      return;
    }
    out("安全コピーから" + shown + "を作りました\n");
    // Locked now that it exists, as every writer of the database is.
    s = platform::open_locked_file(data, platform::Lock::exclusive, true, held);
    if (s && with_db) restore_database(ctx, companion, data);
    if (!s) ctx.fail(s);
    return;
  }
  if (s.fault() == platform::Fault::in_use) {
    ctx.fail(store::in_use_text(shown, who, false) + "。何も変更していません");
    return;
  }
  if (!s) {
    ctx.fail(s);
    return;
  }
  // The file as it is, whatever its length: a damaged one is what a
  // restore is for, and it is kept too.
  std::string now;
  if (platform::Status r = store::read_whole(*held, shown, now); !r) {
    ctx.fail(r);
    return;
  }
  if (now == img.bytes() && !with_db) {
    out(shown + "はこの安全コピーと同じ内容です。何も変更していません\n");
    return;
  }
  std::string made;
  platform::Status c =
      store::make_copy(data, now, store::backup_dir(data), platform::local_time(), made);
  if (!c) {
    ctx.fail("安全コピーを作れません: " + c.message());
    ctx.fail("安全コピーが作れないので、何も変更していません");
    return;
  }
  out("今のデータファイルの安全コピー: " + store::shown_path(made) + "\n");
  bool copied = false;
  if (platform::Status d = copy_database_beside(data, made, copied); !d) {
    ctx.fail("データベースの安全コピーを作れません: " + d.message());
    if (with_db) {
      ctx.fail("安全コピーが作れないので、何も変更していません");
      return;
    }
  } else if (copied) {
    out("今のデータベースの安全コピー: " + store::shown_path(database_copy_path(made)) + "\n");
  }
  std::unique_ptr<platform::LockedFile> fresh;
  if (now != img.bytes()) {
    if (platform::Status w = platform::replace_locked(data, *held, img.bytes(), fresh); !w) {
      ctx.fail(w);
      return;
    }
    out(shown + "を" + store::shown_path(path) + "の内容に戻しました\n");
  } else {
    out(shown + "はこの安全コピーと同じ内容です\n");
  }
  if (with_db)
    restore_database(ctx, companion, data);
  else if (copied)
    out("この安全コピーにはデータベースが付いていないので、データベースはそのままです\n");
}

}  // namespace

void add_restore(CLI::App& app, Context& ctx) {
  auto copy = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand(
      "restore", "安全コピーをデータファイルに戻します（今のファイルは先に安全コピーにします）");
  sub->add_option("COPY", *copy, "戻す安全コピー: lumi-data backups の名前、またはパス")
      ->required()
      ->type_name("");
  sub->callback([&ctx, copy] { run_restore(ctx, *copy); });
}

}  // namespace lumi_data
