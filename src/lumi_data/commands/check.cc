// lumi-data check: what in the data file lumi could not have written.
#include <vector>

#include "lumi_data/commands/commands.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/inspect.h"
#include "lumi_data/text.h"
#include "stats/kept_db.h"
#include "store/image.h"

namespace lumi_data {

namespace {

int16_t value_at(const std::string& b, size_t o) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[o]) |
                              static_cast<unsigned char>(b[o + 1]) << 8);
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
  if (!present) return true;
  if (!damage.empty()) {
    Findings f{shown + "の整合性検査で見つかった問題", {}, 0};
    for (std::string& d : damage) f.add(std::move(d));
    out(f.text());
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
    if (p.day >= store::total || o + 2 > b.size()) continue;
    int16_t v = value_at(b, o);
    if (stats::pair_agrees(v, p.spins, p.hits)) continue;
    stale.add(ymd(p.day) + " 台 " + std::to_string(p.machine) + ": " + std::to_string(p.spins) +
              " 回転 大当たり " + std::to_string(p.hits) + " 回、データファイルは " +
              (v == store::no_entry ? std::string("入力なし") : odds_cell(v)));
  }
  out(stale.text());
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
  Inspection found = inspect(b, ctx.today());
  if (found.wrong_length)
    out(shown + "の長さが正しくありません（" + std::to_string(b.size()) + " バイト、正しくは " +
        std::to_string(store::file_size) + " バイト）\n");
  out(found.text());
  bool clean = found.clean();
  if (!check_database(data, b)) clean = false;
  if (clean) {
    out(shown + "に問題は見つかりませんでした\n");
    return;
  }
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
