// lumi-data backtest: how good the forecasts of every day with a value
// would have been, the evening before.
#include <functional>
#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/judging.h"
#include "lumi_data/machines_to_judge.h"
#include "lumi_data/options.h"
#include "lumi_data/output.h"
#include "lumi_data/progress.h"

namespace lumi_data {

namespace {

struct BacktestArgs {
  Selection sel;
  int k = default_k;
  std::string csv;
};

// load_to_judge gets the CSV path along with the selection, so a failure it reports ends the
// command before the long judging starts.
void run_backtest(Context& ctx, const BacktestArgs& a) {
  ToJudge in;
  if (platform::Status s = load_to_judge(ctx, a.sel.set(), a.csv, in); !s) return ctx.fail(s);
  Options opt;
  opt.to = static_cast<uint32_t>(a.sel.last(in.today));
  // With no dates given the span is 365 days, both ends counted: today and the 364 days before it.
  // The help texts in add_backtest name the same defaults.
  opt.from = static_cast<uint32_t>(a.sel.first(in.today - 364));
  opt.k = static_cast<int16_t>(a.k);
  Histories h = histories_of(ctx, in.judged);
  opt.histories = h.machines;
  Progress progress;
  // std::ref hands over this very object, not a copy, so it has to live until backtest returns.
  opt.progress = std::ref(progress);
  Result r = backtest(in.judged.machines, opt);
  // The report is held back when the CSV goes to standard output, which must then carry the CSV
  // alone.
  if (!csv_on_stdout(in.target)) out(backtest_text(r));
  if (a.csv.empty()) return;
  if (platform::Status s = write_output(a.csv, in.target, backtest_csv(r)); !s) ctx.fail(s);
}

}  // namespace

void add_backtest(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<BacktestArgs>();
  CLI::App* sub = app.add_subcommand(
      "backtest",
      "値のある日ごとに、前日の夜の見通しとパターン予想をその日の値と比べ、どれだけ当たったかを"
      "表示します");
  a->sel.add_to(sub, "今日の 364 日前", "今日");
  add_outlook_period(sub, a->k);
  sub->add_option(
         "--csv", a->csv,
         "台と日ごとの結果をこの CSV ファイルにも書き出します（- なら標準出力に CSV だけ）")
      ->type_name("FILE");
  sub->callback([&ctx, a] { run_backtest(ctx, *a); });
}

}  // namespace lumi_data
