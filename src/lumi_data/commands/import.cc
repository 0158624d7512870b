// lumi-data import: values and names from a CSV file into the data file,
// all or nothing, after a safety copy of the file as it was.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <tuple>

#include "lumi_data/commands/commands.h"
#include "lumi_data/import_plan.h"
#include "lumi_data/input_file.h"
#include "lumi_data/safety.h"
#include "lumi_data/sheet_import.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "stats/kept_db.h"
#include "store/image.h"
#include "store/program_files.h"

namespace lumi_data {

namespace {

constexpr size_t kListed = 20;

struct ImportArgs {
  std::string file;
  bool replace = false;
  bool dry_run = false;
  std::string encoding;
  std::string sheet;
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

// Whether nothing stands at `path` (a dangling link is something).
bool missing(const std::string& path) {
  struct stat st;
  return platform::fs().lstat(path, st).err() == ENOENT;
}

// Before the first data file is made, the previous version's one must be
// taken over, which only lumi's first start does (from the current
// folder); lying beside the new one, it is surely meant too.
bool old_file_waits(Context& ctx, const std::string& path) {
  for (const std::string& old :
       {std::string(store::old_data_name), platform::dir_of(path) + "/" + store::old_data_name}) {
    if (missing(old)) continue;
    ctx.fail("データファイル" + store::shown_path(path) + "はまだなく、前の版のデータファイル" +
             store::shown_path(old) +
             "があります。lumi を一度起動して取り込ませてから、もう一度 import "
             "してください。何も書き込んでいません");
    return true;
  }
  return false;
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

// The request `bytes` make: rows of a CSV, or of a spreadsheet's sheet.
platform::Status read_request(const std::string& bytes, bool spreadsheet, const ImportArgs& args,
                              const ImportOptions& opt, ImportRequest& req) {
  if (!spreadsheet) {
    std::optional<Encoding> enc;
    if (!args.encoding.empty()) enc = parse_encoding(args.encoding);
    req = read_import(bytes, enc, opt);
    return platform::Status::ok();
  }
  platform::Status s = read_spreadsheet(bytes, args.sheet, opt, req);
  if (s) return s;
  return platform::Status::of(s.fault(), s.err(), s.message() + "。何も書き込んでいません");
}

// What the import sets, keeps and skips, in a line or a few.
std::string summary_of(const ImportOutcome& o, const ImportRequest& req, size_t pairs) {
  std::string summary = "設定 " + std::to_string(o.set) + " 件（うち置き換え " +
                        std::to_string(o.replaced) + " 件）、変更なし " +
                        std::to_string(o.unchanged) + " 件、食い違いでそのまま " +
                        std::to_string(o.kept) + " 件、名前の設定 " + std::to_string(o.names_set) +
                        " 件（そのまま " + std::to_string(o.names_kept) + " 件）";
  if (o.cleared) summary += "、消した値 " + std::to_string(o.cleared) + " 件";
  if (req.no_hit_days)
    summary +=
        "\n大当りのなかった日 " + std::to_string(req.no_hit_days) + " 件（その日は確率なし）";
  if (req.zero_rows)
    summary += "\n回転数も大当りも 0 の行 " + std::to_string(req.zero_rows) + " 件は飛ばしました";
  if (pairs) summary += "、回転数と大当たり回数の保存 " + std::to_string(pairs) + " 件";
  return summary;
}

// Makes the data file at `path`, which was not there, with `image`, and
// keeps `pairs` beside it; the summary goes out once the values are in.
platform::Status write_fresh(const std::string& path, const store::Image& image,
                             const std::vector<stats::KeptPair>& pairs,
                             const std::string& summary) {
  const std::string made = "データファイル" + store::shown_path(path);
  // Made whole under its name, and nothing written to it afterwards: no
  // lock to hold (create_locked's would tell a starting lumi that a lumi
  // holds it).
  if (platform::Status created = platform::create_atomically(path, image.bytes()); !created) {
    const int e = created.err();
    if (e == EEXIST)
      return platform::Status::of(platform::Fault::refused, e,
                                  made +
                                      "がちょうど作られました。もう一度 import してください。"
                                      "何も書き込んでいません");
    return platform::Status::sys(e, made + "を作れません");
  }
  out(made + "を新しく作りました\n");
  // The new file's lock is held while the database is written.
  platform::Status s = stats::keep_pairs(path, pairs);
  out(summary + "\n");
  if (!s)
    s.then(platform::Status::bad_data(
        "値はデータファイルに書き込みましたが、回転数と大当たり回数は保存していません"));
  return s;
}

// Replaces the data file `held` holds with `o.image` (when that changes
// it), after a safety copy, and keeps `pairs`, still under the file's lock,
// which every writer of the database holds.
platform::Status write_over(store::HeldData& held, const ImportOutcome& o,
                            const std::vector<stats::KeptPair>& pairs, const std::string& summary) {
  if (o.changes()) {
    if (platform::Status s = store::replaceable(held.path, *held.file); !s) return s;
  }
  if (platform::Status s = make_safety_copy(held, !pairs.empty()); !s)
    return s.then(platform::Status::bad_data("安全コピーが作れないので、何も書き込んでいません"));
  if (o.changes()) {
    if (platform::Status s = store::write_data(held, o.image); !s) return s;
  }
  platform::Status s = stats::keep_pairs(held.path, pairs);
  out(summary + "\n");
  if (!s)
    s.then(platform::Status::bad_data(
        o.changes() ? "値はデータファイルに書き込みましたが、回転数と大当たり回数は保存していません"
                    : "回転数と大当たり回数は保存していません"));
  return s;
}

void run_import(Context& ctx, const ImportArgs& args) {
  std::string bytes;
  if (platform::Status s = read_input(args.file, bytes); !s) return ctx.fail(s);
  bool spreadsheet = false;
  if (platform::Status s = is_spreadsheet(args.file, bytes, spreadsheet); !s)
    return ctx.fail(s.message() + "。何も書き込んでいません");
  if (!spreadsheet && !args.sheet.empty()) {
    err("--sheet は表計算ファイル（.xlsx、.ods）を取り込むときのものです\n");
    ctx.status = kUsage;
    return;
  }
  if (spreadsheet && !args.encoding.empty()) {
    err("表計算ファイルの文字コードは決まっています（--encoding は CSV のためのものです）\n");
    ctx.status = kUsage;
    return;
  }
  store::HeldData held;
  const std::string path = ctx.data_path();
  // No data file yet: the import makes it, as lumi's first start would.
  const bool fresh = missing(path);
  if (fresh) {
    if (old_file_waits(ctx, path)) return;
  } else if (platform::Status s =
                 ctx.open(args.dry_run ? platform::Lock::shared : platform::Lock::exclusive, held);
             !s) {
    return ctx.fail(s);
  }
  ImportRequest req;
  if (platform::Status s =
          read_request(bytes, spreadsheet, args, import_options(held.image, ctx.today()), req);
      !s)
    return ctx.fail(s);
  if (!req.problems.empty()) {
    err("正しくない行があります（" + std::to_string(req.problems.size()) + " 件）:\n");
    list(req.problems, err);
    return ctx.fail("何も書き込んでいません");
  }
  if (!req.warnings.empty()) {
    err("確かめてください（" + std::to_string(req.warnings.size()) + " 件）:\n");
    list(req.warnings, err);
  }
  ImportOutcome o = apply_import(held.image, req, args.replace);
  // The pairs to keep: those of cells that hold the row's value now (set
  // or unchanged, not a conflict left as it was) and are not kept already.
  std::vector<stats::KeptPair> pairs;
  if (platform::Status s = new_pairs(req, o.image, path, pairs); !s)
    return ctx.fail(s.message() + "。何も書き込んでいません");
  if (!o.conflicts.empty()) {
    const std::string n = std::to_string(o.conflicts.size()) + " 件";
    out(args.replace ? "データファイルと食い違い、置き換えた値と名前 " + n + ":\n"
                     : "データファイルと食い違う値と名前 " + n +
                           "（そのままにしました。置き換えるには --replace）:\n");
    list(o.conflicts, out);
  }
  const std::string summary = summary_of(o, req, pairs.size());
  const std::string made = "データファイル" + store::shown_path(path);
  if (args.dry_run) {
    out(summary + (fresh ? "\n" + made + "はまだありません。取り込むと新しく作ります" : "") +
        "\n試しに調べただけで、何も書き込んでいません\n");
    return;
  }
  if (!o.changes() && pairs.empty()) {
    out(summary + "\n変更がないので、何も書き込んでいません" +
        (fresh ? "（" + made + "も作っていません）" : "") + "\n");
    return;
  }
  platform::Status s =
      fresh ? write_fresh(path, o.image, pairs, summary) : write_over(held, o, pairs, summary);
  if (!s) ctx.fail(s);
}

}  // namespace

void add_import(CLI::App& app, Context& ctx) {
  auto args = std::make_shared<ImportArgs>();
  CLI::App* sub = app.add_subcommand(
      "import",
      "CSV か表計算ファイル（.xlsx、.ods）の値と名前をデータファイルに取り込みます"
      "（全部か何もしないか）");
  sub->add_option("FILE", args->file,
                  "取り込む CSV ファイル、または .xlsx、.ods ファイル（- は標準入力）")
      ->required()
      ->type_name("");
  sub->add_flag("--replace", args->replace, "食い違う値と名前を CSV のもので置き換える");
  sub->add_flag("--dry-run", args->dry_run, "調べて結果を言うだけで、何も書き込まない");
  sub->add_option("--encoding", args->encoding,
                  "文字コード: utf-8、utf-8-bom、cp932（Shift-JIS。既定: 自動。決められないときは"
                  "そう言います）")
      ->check([](const std::string& s) -> std::string {
        return parse_encoding(s) ? ""
                                 : "utf-8、utf-8-bom、cp932（shift-jis、sjis）のどれかです: " + s;
      })
      ->type_name("ENC");
  sub->add_option("--sheet", args->sheet, "表計算ファイルのこのシートを（既定: 1 枚目）")
      ->type_name("NAME");
  sub->callback([&ctx, args] { run_import(ctx, *args); });
}

}  // namespace lumi_data
