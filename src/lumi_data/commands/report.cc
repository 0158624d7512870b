// lumi-data report: tomorrow's ranking and every machine's chart in one
// HTML page.
#include <functional>
#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/machines_to_judge.h"
#include "lumi_data/options.h"
#include "lumi_data/output.h"
#include "lumi_data/progress.h"
#include "lumi_data/ranking.h"
#include "lumi_data/report_page.h"
#include "platform/encoding.h"

namespace lumi_data {

namespace {

struct ReportArgs {
  std::string out;
  Selection sel;
  int k = default_k;
};

void run_report(Context& ctx, const ReportArgs& a) {
  ToJudge in;
  if (platform::Status s = load_to_judge(ctx, a.sel.set(), a.out, in); !s) return ctx.fail(s);
  const platform::OutputTarget& target = in.target;
  const int32_t today = in.today;
  ReportRequest req;
  req.machines = in.judged.machines;
  req.to = static_cast<uint32_t>(a.sel.last(today));
  // The + 1 counts both ends of the period: the 89 days before today named in the help, plus
  // today, make 90 days. The two defaults apply to the selection's first and last day separately.
  req.from = static_cast<uint32_t>(a.sel.first(today - static_cast<int32_t>(recent_days) + 1));
  req.today = static_cast<uint32_t>(today);
  req.k = static_cast<int16_t>(a.k);
  Histories h = histories_of(ctx, in.judged);
  // The outlook is for tomorrow whatever period was selected; from and to do not enter into it.
  const stats::ParlourOutlook outlook =
      stats::parlour_outlook(h.machines, h.nominal, req.today + 1, req.outlook_options);
  // The request holds only a pointer, so outlook has to stay in scope until html_report has
  // returned.
  req.outlook = &outlook;
  Progress progress;
  // Wrapped in std::ref so that the calls reach this Progress object instead of a copy of it.
  req.progress = std::ref(progress);
  // A failed write returns here, so the closing note appears only once the page has been written.
  if (platform::Status s = write_output(a.out, target, html_report(req)); !s) return ctx.fail(s);
  // The path is in the console's encoding; the page itself may be on
  // standard output, and the note then goes beside it.
  const std::string to = target.kind == platform::OutputKind::descriptor
                             ? std::string(target.fd == 1 ? "標準出力に" : "標準エラー出力に")
                             : platform::console_to_cp932_lossy(a.out) + " に";
  const std::string done =
      to + "書き出しました（" + std::to_string(in.judged.machines.size()) + " 台）\n";
  if (target.kind == platform::OutputKind::descriptor)
    err(done);
  else
    out(done);
}

}  // namespace

void add_report(CLI::App& app, Context& ctx) {
  // The parser and the callback share this object: -o, the selection and the period fill it before
  // run_report reads it.
  auto a = std::make_shared<ReportArgs>();
  CLI::App* sub = app.add_subcommand(
      "report", "明日の順位と台ごとのグラフを、ブラウザで開く一つの HTML ファイルに書き出します");
  sub->add_option("-o,--output", a->out, "書き出す HTML ファイル（- で標準出力）")
      ->required()
      ->type_name("FILE");
  a->sel.add_to(sub, "今日の 89 日前", "今日");
  add_outlook_period(sub, a->k);
  sub->callback([&ctx, a] { run_report(ctx, *a); });
}

}  // namespace lumi_data
