// lumi-data outlook: each machine's true odds estimated with their range,
// their changes and the kinds of day that repeat.
#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/machines_to_judge.h"
#include "lumi_data/options.h"
#include "lumi_data/outlook_text.h"
#include "lumi_data/output.h"

namespace lumi_data {

namespace {

struct OutlookArgs {
  std::string day, machines, csv;
  int days = 30;
};

void run_outlook(Context& ctx, const OutlookArgs& a) {
  ToJudge in;
  // The result is dereferenced untested, so the check on --machines has to refuse whatever
  // parse_machines cannot read.
  MachineSet set = a.machines.empty() ? MachineSet().set() : *parse_machines(a.machines);
  if (platform::Status s = load_to_judge(ctx, set, a.csv, in); !s) return ctx.fail(s);
  const int32_t day = a.day.empty() ? in.today + 1 : *parse_date(a.day);
  // Day 0 is 1995-01-01, so the earliest day accepted has one day before it. The test must come
  // before the cast to uint32_t, which would turn a negative day into a huge one. If in.today is
  // -1, the default day is 0 and is refused here.
  if (day < 1 || day > in.today + 1) {
    ctx.fail("見通しの日は 1995-01-02 から明日までです");
    return;
  }
  Histories h = histories_of(ctx, in.judged);
  stats::Options opt;
  opt.window = a.days;
  stats::ParlourOutlook p =
      stats::parlour_outlook(h.machines, h.nominal, static_cast<uint32_t>(day), opt);
  // With the CSV on standard output the readable text is left out, so that whatever reads the
  // stream gets CSV alone.
  if (!csv_on_stdout(in.target)) out(outlook_text(p, in.judged.machines, opt));
  if (a.csv.empty()) return;
  if (platform::Status s = write_output(a.csv, in.target, outlook_csv(p, in.judged.machines)); !s)
    ctx.fail(s);
}

}  // namespace

void add_outlook(CLI::App& app, Context& ctx) {
  // The options write into this object while the command line is parsed, after this function has
  // returned. The callback's copy of the shared_ptr keeps it alive until then.
  auto a = std::make_shared<OutlookArgs>();
  CLI::App* sub = app.add_subcommand(
      "outlook",
      "台ごとに本当の確率を幅つきで推定し、変化と繰り返す日の型、その日の見込みを表示します");
  sub->add_option("--day", a->day, "見通しの日（既定: 明日）")
      ->check(date_validator())
      ->type_name("DATE");
  sub->add_option("--machines", a->machines, "この台だけ（例 1,3,10-12。既定: 全台）")
      ->check(machines_validator())
      ->type_name("LIST");
  sub->add_option("--days", a->days, "直近の推定に使う日数（7〜3650、既定: 30）")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // An empty string accepts the value and any other is the error shown, so 7 and 3650
            // pass while 6 and 3651 are refused.
            std::optional<int64_t> n = parse_number(s, 4);
            return n && *n >= 7 && *n <= 3650 ? "" : "日数は 7 から 3650 までです: " + s;
          },
          "7..3650"))
      ->type_name("N");
  sub->add_option("--csv", a->csv,
                  "台ごとの見通しをこの CSV ファイルにも書き出します（- なら標準出力に CSV だけ）")
      ->type_name("FILE");
  sub->callback([&ctx, a] { run_outlook(ctx, *a); });
}

}  // namespace lumi_data
