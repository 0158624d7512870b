// lumi-data backups: the safety copies there are, oldest first.
#include <fcntl.h>

#include <cstdio>
#include <memory>

#include "lumi_data/commands.h"
#include "lumi_data/text.h"
#include "store/backup.h"

namespace lumi_data {

namespace {

// The number of days with a value in the copy at `path`, or "-" when it
// is no whole data file.
std::string days_with_values(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should the name belong to a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "-";
  platform::LockedFile f(fd);
  store::Image img;
  if (!store::read_image(f, "", img)) return "-";
  size_t n = 0;
  for (uint32_t d = 0; d < store::total; ++d) n += img.has_values(d);
  return std::to_string(n);
}

void run_backups(Context& ctx, const std::string& dir_arg) {
  const std::string data = ctx.data_path();
  const std::string dir = dir_arg.empty() ? store::backup_dir(data) : dir_arg;
  std::vector<store::Copy> copies;
  if (platform::Status s = store::list_copies(data, dir, copies); !s) {
    ctx.fail(s);
    return;
  }
  // An empty folder list is an ordinary answer, not a failure, so the status is left alone.
  if (copies.empty()) {
    out("安全コピーはありません（" + store::shown_path(dir) + "）\n");
    return;
  }
  out("安全コピー（" + store::shown_path(dir) + "、古い順）\n");
  out(pad("名前", 30) + "  日付        時刻      " + rpad("バイト", 9) + "  値のある日数\n");
  for (const store::Copy& c : copies) {
    char when[32];
    snprintf(when, sizeof when, "%04d-%02d-%02d  %02d:%02d:%02d", c.when.year, c.when.month,
             c.when.day, c.when.hour, c.when.minute, c.when.second);
    // The widths must match the heading: 30 for the name, 10 + 2 + 8 for date and time, 9 for the
    // size, and 12 for the last column, whose heading is six double-width characters.
    out(pad(c.name, 30) + "  " + when + "  " + rpad(std::to_string(c.size), 9) + "  " +
        rpad(days_with_values(c.path), 12) + "\n");
  }
}

}  // namespace

void add_backups(CLI::App& app, Context& ctx) {
  // The option writes to this string during parsing, after this function has returned; the pointer
  // copied into the callback keeps it alive. The context is held by reference and must outlive the
  // parse.
  auto dir = std::make_shared<std::string>();
  CLI::App* sub =
      app.add_subcommand("backups", "安全コピーの一覧: 名前、日付と時刻、大きさ、値のある日数");
  sub->add_option("DIR", *dir, "コピーのあるフォルダ（既定: データファイルの横の backup）")
      ->type_name("");
  sub->callback([&ctx, dir] { run_backups(ctx, *dir); });
}

}  // namespace lumi_data
