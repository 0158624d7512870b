// lumi-data backups: the safety copies there are, oldest first, each with
// how it differs from the data file as it is now, so that the player sees
// which copy still holds what was lost.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "lumi_data/commands/commands.h"
#include "lumi_data/text.h"
#include "platform/clock.h"
#include "store/backup.h"
#include "store/image.h"

namespace lumi_data {

namespace {

constexpr size_t kMachinesShown = 5;
constexpr size_t kNamesShown = 5;

// A name from a file as a message may show it: control bytes as '?'.
std::string quoted_name(const store::Image& img, int m) {
  if (!img.named(m)) return "名前なし";
  std::string n(img.shown_name(m));
  for (char& c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return "'" + n + "'";
}

size_t days_with_values(const store::Image& img) {
  size_t n = 0;
  for (uint32_t d = 0; d < store::total; ++d) n += img.has_values(d);
  return n;
}

struct MachineDiff {
  int machine;
  int copy_days = 0, now_days = 0, differing = 0;
};

// What the copy holds that the data file does not, and the other way
// round, as indented lines: machines whose values differ, those the copy
// has more days of first, and names that differ.
std::string differences(const store::Image& copy, const store::Image& now) {
  std::vector<MachineDiff> machines;
  for (int m = 0; m < store::machines; ++m) {
    MachineDiff d{m};
    for (uint32_t day = 0; day < store::total; ++day) {
      int16_t a = copy.value(day, m), b = now.value(day, m);
      d.copy_days += a != store::no_entry;
      d.now_days += b != store::no_entry;
      d.differing += a != b;
    }
    if (d.differing) machines.push_back(d);
  }
  std::vector<int> names;
  for (int m = 0; m < store::machines; ++m)
    if (copy.name(m) != now.name(m)) names.push_back(m);
  if (machines.empty() && names.empty()) return "  今のデータファイルと同じです\n";
  std::stable_sort(machines.begin(), machines.end(),
                   [](const MachineDiff& a, const MachineDiff& b) {
                     int more_a = a.copy_days - a.now_days, more_b = b.copy_days - b.now_days;
                     if (more_a != more_b) return more_a > more_b;
                     return a.differing > b.differing;
                   });
  std::string t;
  for (size_t i = 0; i < machines.size() && i < kMachinesShown; ++i) {
    const MachineDiff& d = machines[i];
    const store::Image& named = copy.named(d.machine) ? copy : now;
    t += "  台 " + std::to_string(d.machine) + " " + quoted_name(named, d.machine) +
         ": 値のある日 " + std::to_string(d.copy_days) + "（今 " + std::to_string(d.now_days) +
         "）、値の違う日 " + std::to_string(d.differing) + "\n";
  }
  if (machines.size() > kMachinesShown)
    t += "  ほか " + std::to_string(machines.size() - kMachinesShown) + " 台の値が違います\n";
  if (!names.empty()) {
    t += "  名前の違う台:";
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i)
      t += std::string(i ? "、" : " ") + "台 " + std::to_string(names[i]) + " " +
           quoted_name(copy, names[i]) + "（今 " + quoted_name(now, names[i]) + "）";
    if (names.size() > kNamesShown)
      t += "、ほか " + std::to_string(names.size() - kNamesShown) + " 台";
    t += "\n";
  }
  return t;
}

void run_backups(Context& ctx, const std::string& dir_arg) {
  const std::string data = ctx.data_path();
  const std::string dir = dir_arg.empty() ? store::backup_dir(data) : dir_arg;
  std::vector<store::Copy> copies;
  if (platform::Status s = store::list_copies(data, dir, copies); !s) {
    ctx.fail(s);
    return;
  }
  if (copies.empty()) {
    out("安全コピーはありません（" + store::shown_path(dir) + "）\n");
    return;
  }
  // The data file as it is, to set each copy against; read whole, then
  // let go at once.
  std::optional<store::Image> now;
  {
    std::string bytes;
    bool beside_lumi = false;
    platform::Status s = store::read_data(data, bytes, beside_lumi);
    if (beside_lumi) err(store::beside_lumi_text() + "\n");
    store::Image img;
    if (s && !img.assign(std::move(bytes)))
      s = platform::Status::bad_data("データファイル" + store::shown_path(data) +
                                     "の長さが正しくありません");
    if (s)
      now = std::move(img);
    else
      out("（今のデータファイルと比べられません: " + s.message() + "）\n");
  }
  const platform::LocalTime clock = platform::local_time();
  size_t width = 30;
  for (const store::Copy& c : copies) width = std::max(width, c.name.size());
  out("安全コピー（" + store::shown_path(dir) + "、古い順）\n");
  out(pad("名前", width) + "  日付        時刻      " + rpad("バイト", 9) + "  値のある日数\n");
  for (const store::Copy& c : copies) {
    char when[32] = "----------  --:--:--";
    if (c.dated)
      snprintf(when, sizeof when, "%04d-%02d-%02d  %02d:%02d:%02d", c.when.year, c.when.month,
               c.when.day, c.when.hour, c.when.minute, c.when.second);
    std::string notes;
    if (!c.dated) notes += "  名前の日付と時刻がありえないものです（古い順には並べていません）\n";
    if (store::after(c, clock))
      notes +=
          "  日付が今より後です（時計が進んでいたか、ほかから持ち込まれたコピー。"
          "新しいコピーとは数えず、消しもしません）\n";
    // A copy's length is known from its size, or its compressed head:
    // one of the wrong length is never read, however big it is.
    int64_t length = -1, size = c.size;
    bool packed = false;
    std::string days = "-";
    if (platform::Status s = store::copy_length(c.path, length, packed, size); !s) {
      notes += "  " + s.message() + "\n";
    } else if (length < 0) {
      notes += "  圧縮した安全コピーとして正しくないか大きすぎるので、読んでいません\n";
    } else if (static_cast<uint64_t>(length) != store::file_size) {
      notes += "  長さが正しくありません（" + std::to_string(length) + " バイト、正しくは " +
               std::to_string(store::file_size) + " バイト）。読んでいません\n";
    } else {
      std::string bytes;
      store::Image img;
      platform::Status read = store::read_copy(c.path, "", bytes);
      if (read && img.assign(std::move(bytes))) {
        days = std::to_string(days_with_values(img));
        if (now) notes += differences(img, *now);
      } else {
        notes += "  " + read.message() + "\n";
      }
    }
    out(pad(c.name, width) + "  " + when + "  " + rpad(std::to_string(size), 9) + "  " +
        rpad(days, 12) + "\n" + notes);
  }
}

}  // namespace

void add_backups(CLI::App& app, Context& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand(
      "backups",
      "安全コピーの一覧: 名前、日付と時刻、大きさ、値のある日数、今のデータファイルとの違い");
  sub->add_option("DIR", *dir, "コピーのあるフォルダ（既定: データファイルの横の backup）")
      ->type_name("");
  sub->callback([&ctx, dir] { run_backups(ctx, *dir); });
}

}  // namespace lumi_data
