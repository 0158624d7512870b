// lumi-data export: the data file's values as CSV, in the long form (one
// row per day and machine with a value) or the wide form (one row per day,
// one column per machine).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/csv_out.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/options.h"
#include "lumi_data/output.h"
#include "lumi_data/text.h"
#include "lumi_data/xlsx_out.h"
#include "platform/fs.h"
#include "stats/kept_db.h"

namespace lumi_data {

namespace {

struct ExportArgs {
  std::string out;
  Selection sel;
  bool wide = false;
  bool xlsx = false;
  std::string encoding = "utf-8";
};

// Whether an output goes to a terminal.
bool terminal(const platform::OutputTarget& t) {
  // A descriptor is already open and can be asked directly; a stream is known by its path and has
  // to be opened first, which is worth doing only for a character device.
  if (t.kind == platform::OutputKind::descriptor) return isatty(t.fd);
  if (t.kind != platform::OutputKind::stream || !S_ISCHR(t.st.st_mode)) return false;
  std::unique_ptr<platform::Handle> f;
  // O_NOCTTY keeps a terminal opened here from becoming the controlling one, and O_NONBLOCK keeps
  // the open from waiting on a device. A path that cannot be opened counts as no terminal.
  if (!platform::fs().open(t.path, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0, f)) return false;
  return f->fd() >= 0 && isatty(f->fd());
}

// Builds the whole output in memory under a shared lock, lets the data file go and only then
// writes. Notes and warnings go through err, so they never mix with a CSV on standard output.
void run_export(Context& ctx, const ExportArgs& args) {
  // A spreadsheet file is binary: named, and never a terminal.
  const char* const xlsx_where =
      "--xlsx では書き出し先を -o FILE.xlsx で指定してください（端末には書き出せません）\n";
  // This half of the check needs no file, so it comes before the data file is opened; the terminal
  // check has to wait until prepare_output has filled in target.
  if (args.xlsx && args.out.empty()) {
    err(xlsx_where);
    ctx.status = kUsage;
    return;
  }
  store::HeldData held;
  if (platform::Status s = ctx.open(platform::Lock::shared, held); !s) return ctx.fail(s);
  const std::string path = args.out.empty() ? "-" : args.out;
  platform::OutputTarget target;
  if (platform::Status s = prepare_output(path, held, target); !s) return ctx.fail(s);
  if (args.xlsx && terminal(target)) {
    err(xlsx_where);
    ctx.status = kUsage;
    return;
  }
  // The dereference relies on the check that add_export puts on --encoding, which turns away names
  // parse_encoding does not know. The last field is true when no --machines was given.
  ExportRange range{args.sel.first(0), args.sel.last(ctx.today()), args.sel.set(),
                    *parse_encoding(args.encoding), args.sel.machines.empty()};
  ExportNotes notes;
  // Stays empty for the wide CSV, which takes no pairs. A spreadsheet gets them, as --wide is
  // refused together with --xlsx. A failed read costs only the spins and hits: the export goes on
  // and the status is not changed.
  std::vector<stats::KeptPair> pairs;
  if (!args.wide) {
    if (platform::Status s = stats::read_kept_pairs(held.path, pairs); !s)
      err(s.message() + "。回転数と大当たり回数なしで書き出します\n");
  }
  // Holds the bytes of the .xlsx file too, despite its name.
  std::string csv;
  if (!args.xlsx) {
    csv = args.wide ? export_wide(held.image, range, &notes)
                    : export_long(held.image, range, &notes, pairs);
  } else if (platform::Status s = export_xlsx(held.image, range, csv, &notes, pairs); !s) {
    ctx.fail(s);
    return;
  }
  if (notes.lossy)
    err("Shift-JIS として正しくない名前の文字を '?' "
        "に置き換えました（lumi-data check で確かめられます）\n");
  if (!notes.impossible.empty()) {
    // Only a damaged or foreign file holds them; import would refuse them.
    err("lumi の値ではない -2 以下の値 " + std::to_string(notes.impossible.size()) +
        " 件は書き出していません（lumi-data check で確かめられます）:\n");
    // Lists at most 20: with 23 such values, 20 lines come out and then a line for the other 3.
    for (size_t i = 0; i < notes.impossible.size() && i < 20; ++i) {
      auto [d, m] = notes.impossible[i];
      err(ymd(d) + " の台 " + std::to_string(m) + ": " + std::to_string(held.image.value(d, m)) +
          "\n");
    }
    if (notes.impossible.size() > 20)
      err("ほか " + std::to_string(notes.impossible.size() - 20) + " 件\n");
  }
  held.file.reset();  // the file is read; others may go on
  if (platform::Status s = write_output(path, target, csv); !s) ctx.fail(s);
}

}  // namespace

void add_export(CLI::App& app, Context& ctx) {
  auto args = std::make_shared<ExportArgs>();
  CLI::App* sub = app.add_subcommand(
      "export", "データを CSV に書き出します（--xlsx なら表計算ファイル .xlsx に）");
  sub->add_option("-o,--output", args->out, "書き出すファイル（- または既定: 標準出力）")
      ->type_name("FILE");
  args->sel.add_to(sub, "1995-01-01", "今日");
  sub->add_flag("--wide", args->wide,
                "1 日 1 行、台ごとに 1 列の形で（--machines がなければ、名前か値のある台だけ）");
  sub->add_option("--encoding", args->encoding,
                  "文字コード: utf-8（既定）、utf-8-bom、cp932（表計算ソフトで開くなら後の二つ）")
      ->check([](const std::string& s) -> std::string {
        // To CLI11 an empty string means the value is accepted; other text becomes a
        // ValidationError, whose words japanese_parse_error passes on unchanged.
        return parse_encoding(s) ? ""
                                 : "utf-8、utf-8-bom、cp932（shift-jis、sjis）のどれかです: " + s;
      })
      ->type_name("ENC");
  sub->add_flag("--xlsx", args->xlsx,
                "表計算ファイル（.xlsx）で。1 枚目は 1 行 1 値、2 枚目は台ごとに 1 列。-o FILE "
                "が必要");
  // Asks count() whether the options were typed, since encoding holds "utf-8" by default and its
  // value cannot tell. So even --encoding utf-8 is refused beside --xlsx.
  sub->callback([&ctx, args, sub] {
    if (args->xlsx && (sub->count("--wide") || sub->count("--encoding"))) {
      err("--xlsx のファイルには両方の形が入り、文字コードは決まっています（--wide と --encoding "
          "は CSV のためのものです）\n");
      ctx.status = kUsage;
      return;
    }
    run_export(ctx, *args);
  });
}

}  // namespace lumi_data
