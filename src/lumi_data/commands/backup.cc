// lumi-data backup: a safety copy of the data file now.
#include "store/backup.h"

#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/safety.h"

namespace lumi_data {

namespace {

void run_backup(Context& ctx, const std::string& dir) {
  store::HeldData held;
  // Refused while lumi runs: lumi makes its own copies in that folder then.
  if (platform::Status s = ctx.open(platform::Lock::apart, held); !s) return ctx.fail(s);
  store::MadeCopy made;
  // The copy is made from the bytes read when the file was opened, not from a second reading of
  // the path.
  platform::Status s = copy_data_file(held.path, held.image.bytes(),
                                      dir.empty() ? store::backup_dir(held.path) : dir, made);
  if (!s) {
    ctx.fail("安全コピーを作れません: " + s.message());
    return;
  }
  // An unchanged data file is no failure: the exit status stays as it was. The return also skips
  // the database, which is copied only beside a new copy of the data file.
  if (!made.fresh) {
    out("データファイルは最新の安全コピー" + store::shown_path(made.path) +
        "と同じ内容なので、新しいコピーは作りませんでした\n");
    return;
  }
  out("安全コピーを作りました: " + store::shown_path(made.path) + "\n");
  bool copied = false;
  // Comes second because the database copy is named after made.path. A failure here fails the
  // command although the data file's copy has already been reported; success with copied still
  // false says nothing.
  if (platform::Status d = copy_database_beside(held.path, made.path, copied); !d)
    ctx.fail("データベースの安全コピーを作れません: " + d.message());
  else if (copied)
    out("データベースの安全コピー: " + store::shown_path(database_copy_path(made.path)) + "\n");
}

}  // namespace

void add_backup(CLI::App& app, Context& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("backup",
                                     "データファイルの安全コピーを今作ります（日付と時刻の名前で圧"
                                     "縮して。最新のコピーと同じ内容なら"
                                     "作りません）");
  sub->add_option("DIR", *dir, "コピーを置くフォルダ（既定: データファイルの横の backup）")
      ->type_name("");
  sub->callback([&ctx, dir] { run_backup(ctx, *dir); });
}

}  // namespace lumi_data
