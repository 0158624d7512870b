// lumi-data import: values and names from a CSV file into the data file,
// all or nothing, after a safety copy of the file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "lumi_data/commands.h"
#include "lumi_data/import_plan.h"
#include "lumi_data/safety.h"
#include "stats/kept_db.h"
#include "store/image.h"

namespace lumi_data {

namespace {

constexpr size_t kListed = 20;

struct ImportArgs {
  std::string file;
  bool replace = false;
  bool dry_run = false;
  std::string encoding;
};

// Lists `items` as "N 行目: why", the first kListed of them, then how many
// more there are.
void list(const std::vector<Problem>& items, void (*say)(std::string_view)) {
  for (size_t i = 0; i < items.size() && i < kListed; ++i) {
    const Problem& p = items[i];
    say((p.line ? std::to_string(p.line) + " 行目: " : std::string()) + p.why + "\n");
  }
  if (items.size() > kListed) say("ほか " + std::to_string(items.size() - kListed) + " 件\n");
}

bool read_file(Context& ctx, const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ctx.fail(platform::Status::sys(errno, "ファイル" + store::shown_path(path) + "を開けません"));
    return false;
  }
  platform::LockedFile f(fd);  // only for its reads; no lock is taken
  platform::Status s = store::read_whole(f, "ファイル" + store::shown_path(path), bytes);
  if (!s) ctx.fail(s);
  return s.is_ok();
}

platform::Status new_pairs(const ImportRequest& req, const store::Image& after,
                           const std::string& data_path, std::vector<stats::KeptPair>& pairs) {
  for (const CellValue& c : req.cells)
    if (c.hits >= 0 && after.value(c.day, c.machine) == c.value)
      pairs.push_back({c.day, c.machine, c.spins, c.hits});
  if (pairs.empty()) return {};
  // Read whatever the import brings, so a damaged database stops it
  // before the data file is touched.
  std::vector<stats::KeptPair> kept;
  if (platform::Status s = stats::read_kept_pairs(data_path, kept); !s) return s;
  auto before = [](const stats::KeptPair& x, const stats::KeptPair& y) {
    return std::tie(x.day, x.machine) < std::tie(y.day, y.machine);
  };
  std::sort(kept.begin(), kept.end(), before);
  std::erase_if(pairs, [&](const stats::KeptPair& p) {
    auto at = std::lower_bound(kept.begin(), kept.end(), p, before);
    return at != kept.end() && *at == p;
  });
  return {};
}

void run_import(Context& ctx, const ImportArgs& args) {
  std::string text;
  if (!read_file(ctx, args.file, text)) return;
  std::optional<Encoding> enc;
  if (!args.encoding.empty()) enc = parse_encoding(args.encoding);
  ImportRequest req = read_import(text, enc, ctx.today());
  if (!req.problems.empty()) {
    err("正しくない行があります（" + std::to_string(req.problems.size()) + " 件）:\n");
    list(req.problems, err);
    ctx.fail("何も書き込んでいません");
    return;
  }
  store::HeldData held;
  if (!ctx.open(args.dry_run ? platform::Lock::shared : platform::Lock::exclusive, held)) return;
  ImportOutcome o = apply_import(held.image, req, args.replace);
  // The pairs to keep: those of cells that hold the row's value now (set
  // or unchanged, not a conflict left as it was) and are not kept already.
  std::vector<stats::KeptPair> pairs;
  if (platform::Status s = new_pairs(req, o.image, held.path, pairs); !s) {
    ctx.fail(s.message() + "。何も書き込んでいません");
    return;
  }
  if (!o.conflicts.empty()) {
    const std::string n = std::to_string(o.conflicts.size()) + " 件";
    out(args.replace ? "データファイルと食い違い、置き換えた値と名前 " + n + ":\n"
                     : "データファイルと食い違う値と名前 " + n +
                           "（そのままにしました。置き換えるには --replace）:\n");
    list(o.conflicts, out);
  }
  std::string summary = "設定 " + std::to_string(o.set) + " 件（うち置き換え " +
                        std::to_string(o.replaced) + " 件）、変更なし " +
                        std::to_string(o.unchanged) + " 件、食い違いでそのまま " +
                        std::to_string(o.kept) + " 件、名前の設定 " + std::to_string(o.names_set) +
                        " 件（そのまま " + std::to_string(o.names_kept) + " 件）";
  if (!pairs.empty())
    summary += "、回転数と大当たり回数の保存 " + std::to_string(pairs.size()) + " 件";
  if (args.dry_run) {
    out(summary + "\n試しに調べただけで、何も書き込んでいません\n");
    return;
  }
  if (!o.changes() && pairs.empty()) {
    out(summary + "\n変更がないので、何も書き込んでいません\n");
    return;
  }
  if (!make_safety_copy(ctx, held, !pairs.empty())) {
    ctx.fail("安全コピーが作れないので、何も書き込んでいません");
    return;
  }
  if (o.changes()) {
    if (platform::Status s = store::write_data(held, o.image); !s) {
      ctx.fail(s);
      return;
    }
  }
  // Still under the data file's lock, which every writer of the database
  // holds.
  if (platform::Status s = stats::keep_pairs(held.path, pairs); !s) {
    out(summary + "\n");
    ctx.fail(s.message());
    ctx.fail(o.changes()
                 ? "値はデータファイルに書き込みましたが、回転数と大当たり回数は保存していません"
                 : "回転数と大当たり回数は保存していません");
    return;
  }
  out(summary + "\n");
}

}  // namespace

void add_import(CLI::App& app, Context& ctx) {
  auto args = std::make_shared<ImportArgs>();
  CLI::App* sub = app.add_subcommand(
      "import", "CSV の値と名前をデータファイルに取り込みます（全部か何もしないか）");
  sub->add_option("FILE", args->file, "取り込む CSV ファイル")->required()->type_name("");
  sub->add_flag("--replace", args->replace, "食い違う値と名前を CSV のもので置き換える");
  sub->add_flag("--dry-run", args->dry_run, "調べて結果を言うだけで、何も書き込まない");
  sub->add_option("--encoding", args->encoding,
                  "文字コード: utf-8、utf-8-bom、cp932（既定: 自動。UTF-8 でなければ cp932）")
      ->check([](const std::string& s) -> std::string {
        return parse_encoding(s) ? "" : "utf-8、utf-8-bom、cp932 のどれかです: " + s;
      })
      ->type_name("ENC");
  sub->callback([&ctx, args] { run_import(ctx, *args); });
}

}  // namespace lumi_data
