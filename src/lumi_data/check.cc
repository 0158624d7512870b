// lumi-data check: what in the data file lumi could not have written.
#include <vector>

#include "lumi_data/commands.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/text.h"
#include "platform/charset.h"
#include "stats/kept_db.h"
#include "store/image.h"

namespace lumi_data {

namespace {

constexpr size_t kListed = 20;

// Findings of one kind: the first kListed said, the rest counted.
struct Findings {
  // Items stop growing at kListed while count goes on, so count decides whether there was a
  // finding. With 25 findings, 20 are printed and the last line speaks of 5 more.
  std::string title;
  std::vector<std::string> items;
  size_t count = 0;
  void add(std::string s) {
    if (items.size() < kListed) items.push_back(std::move(s));
    ++count;
  }
  void say() const {
    if (!count) return;
    out(title + "（" + std::to_string(count) + " 件）:\n");
    for (const std::string& s : items) out("  " + s + "\n");
    if (count > items.size()) out("  ほか " + std::to_string(count - items.size()) + " 件\n");
  }
};

// Reads two bytes, low byte first, as a signed number: FF FF gives -1. Without the unsigned casts,
// a low byte of 80 or more would spread its sign over the high one. The caller makes sure that o +
// 1 is inside the data.
int16_t value_at(const std::string& b, size_t o) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[o]) |
                              static_cast<unsigned char>(b[o + 1]) << 8);
}

// Why a stored name is not one lumi could show, or empty.
std::string name_fault(std::string_view n) {
  // Testing single bytes cannot misfire inside a two-byte character, since Shift-JIS trail bytes
  // are neither below 0x20 nor 0x7F. A zero byte is reported too.
  for (char c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "制御文字があります";
  std::string u;
  if (!platform::cp932_to_utf8(n, u)) return "Shift-JIS として正しくありません";
  return "";
}

// The database beside the data file: SQLite's integrity check, then the
// kept pairs that no longer agree with the data file (lumi changed the
// value since), which are not counted and so are only listed. False when
// the database is damaged.
bool check_database(const std::string& data, const std::string& b) {
  const std::string shown = "データベース" + store::shown_path(stats::kept_db_path(data));
  std::vector<std::string> damage;
  bool present = false;
  if (platform::Status s = stats::check_kept_db(data, damage, present); !s) {
    out(s.message() + "\n");
    return false;
  }
  // Having no database is fine. One that cannot be checked, or is damaged, returns false before
  // its pairs are read.
  if (!present) return true;
  if (!damage.empty()) {
    Findings f{shown + "の整合性検査で見つかった問題", {}, 0};
    for (std::string& d : damage) f.add(std::move(d));
    f.say();
    return false;
  }
  std::vector<stats::KeptPair> pairs;
  if (platform::Status s = stats::read_kept_pairs(data, pairs); !s) {
    out(s.message() + "\n");
    return false;
  }
  Findings stale{"データファイルの値と合わなくなった回転数と大当たり回数（数えていません）", {}, 0};
  for (const stats::KeptPair& p : pairs) {
    size_t o = size_t{p.day} * store::record_size + 2 * p.machine;
    // A data file of the wrong length still gets this far, so pairs whose value lies past its end
    // are passed over before value_at reads two bytes.
    if (p.day >= store::total || o + 2 > b.size()) continue;
    int16_t v = value_at(b, o);
    if (stats::pair_agrees(v, p.spins, p.hits)) continue;
    stale.add(ymd(p.day) + " 台 " + std::to_string(p.machine) + ": " + std::to_string(p.spins) +
              " 回転 大当たり " + std::to_string(p.hits) + " 回、データファイルは " +
              (v == store::no_entry ? std::string("入力なし") : odds_cell(v)));
  }
  stale.say();
  return true;
}

void run_check(Context& ctx) {
  const std::string data = ctx.data_path();
  const std::string shown = "データファイル" + store::shown_path(data);
  std::string b;
  bool beside_lumi = false;
  if (platform::Status r = store::read_data(data, b, beside_lumi); !r) {
    ctx.fail(r);
    return;
  }
  if (beside_lumi) err(store::beside_lumi_text() + "\n");
  bool clean = true;
  // A wrong length does not end the check; the loops below keep to what is there.
  if (b.size() != store::file_size) {
    out(shown + "の長さが正しくありません（" + std::to_string(b.size()) + " バイト、正しくは " +
        std::to_string(store::file_size) + " バイト）\n");
    clean = false;
  }
  Findings low{"-1 より小さい値", {}, 0}, late{"今日より後の日の値", {}, 0},
      names{"正しくない名前", {}, 0};
  const int32_t today = ctx.today();
  // Whole records only, and no more than the file should hold: two and a half records give 2 days.
  const uint32_t days =
      static_cast<uint32_t>(std::min<size_t>(b.size() / store::record_size, store::total));
  for (uint32_t d = 0; d < days; ++d)
    for (int m = 0; m < store::machines; ++m) {
      int16_t v = value_at(b, size_t{d} * store::record_size + 2 * m);
      if (v < store::no_entry) low.add(ymd(d) + " 台 " + std::to_string(m) + ": " + odds_cell(v));
      // Compared as signed numbers, so a negative today would make every day late instead of
      // turning into a huge unsigned one. The two tests are independent: -5 on a day after today
      // is listed under both.
      if (v != store::no_entry && static_cast<int32_t>(d) > today)
        late.add(ymd(d) + " 台 " + std::to_string(m) + ": " + odds_cell(v));
    }
  for (int m = 0; m < store::machines; ++m) {
    size_t o = store::names_offset + size_t{store::name_len} * m;
    // Names lie in machine order, so once one does not fit, none after it does.
    if (o + store::name_len > b.size()) break;
    std::string_view n = std::string_view(b).substr(o, store::name_len);
    std::string why = name_fault(n);
    if (!why.empty()) names.add("台 " + std::to_string(m) + ": " + why);
  }
  for (const Findings* f : {&low, &late, &names}) {
    f->say();
    if (f->count) clean = false;
  }
  // Called whatever `clean` already holds, so faults in the data file do not hide those in the
  // database.
  if (!check_database(data, b)) clean = false;
  if (clean) {
    out(shown + "に問題は見つかりませんでした\n");
    return;
  }
  // The findings are already printed, so only the status is set, without a further message from
  // ctx.fail.
  ctx.status = kFailed;
}

}  // namespace

void add_check(CLI::App& app, Context& ctx) {
  CLI::App* sub =
      app.add_subcommand("check",
                         "データファイルを点検します: 長さ、-1 "
                         "より小さい値、今日より後の値、正しくない名前、データベースの整合性と"
                         "合わなくなった回転数（何も変更しません）");
  sub->callback([&ctx] { run_check(ctx); });
}

}  // namespace lumi_data
