// lumi-data backtest, rank, outlook and report: how good the forecasts
// have been, and what they say for tomorrow.
#include <functional>
#include <memory>

#include "lumi_data/backtest.h"
#include "lumi_data/commands.h"
#include "lumi_data/histories.h"
#include "lumi_data/html_report.h"
#include "lumi_data/judged.h"
#include "lumi_data/options.h"
#include "lumi_data/outlook_text.h"
#include "lumi_data/output.h"
#include "lumi_data/progress.h"
#include "lumi_data/rank.h"
#include "platform/encoding.h"

namespace lumi_data {

namespace {

void add_k(CLI::App* sub, int& k) {
  sub->add_option("--k", k, "見通し期間、パターンにする日数（1〜7、既定: 7）")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // CLI11 takes an empty string as a pass and any other as the error to show.
            std::optional<int64_t> n = parse_number(s, 1);
            return n && *n >= 1 && *n <= 7 ? "" : "見通し期間は 1 から 7 までです: " + s;
          },
          "1..7"))
      ->type_name("K");
}

// The data file read and let go again; its named machines among `set`.
// An output named `out` is looked at while the file is still held.
bool load(Context& ctx, const MachineSet& set, const std::string& out,
          platform::OutputTarget& target, int32_t& today, store::HeldData& held, Judged& j) {
  if (!ctx.open(platform::Lock::shared, held)) return false;
  today = ctx.today();
  // Day 0 is 1995-01-01, so an earlier clock gives a negative number, which the casts to uint32_t
  // in the commands would turn into a huge day.
  if (today < 0) {
    ctx.fail("今日の日付が 1995-01-01 より前です");
    return false;
  }
  // Done before the forecasts are worked out, so an output that cannot be used stops the command
  // early.
  if (!out.empty() && !prepare_output(ctx, out, held, target)) return false;
  held.file.reset();  // all of it is in memory: lumi may go on
  j = judged(held.image, set);
  // judged() leaves out machines without a name, so a list that picks only such machines ends here
  // too.
  if (j.machines.empty()) {
    ctx.fail("名前のある台がありません");
    return false;
  }
  return true;
}

// The histories the statistics read; a database that cannot be read is
// said, and the values alone go on.
Histories histories_of(Context& ctx, const Judged& j) {
  Histories h;
  platform::Status s = load_histories(ctx.data_path(), j.machines, h);
  if (!s) err(s.message() + "\n日ごとの値だけで続けます\n");
  return h;
}

// A CSV on standard output stands alone there, so that it can be
// redirected or piped as the file it stands for; the text is left out.
bool csv_on_stdout(const platform::OutputTarget& t) {
  return t.kind == platform::OutputKind::descriptor && t.fd == 1;
}

struct BacktestArgs {
  Selection sel;
  int k = default_k;
  std::string csv;
};

// Compares the forecasts with the values of each day in the chosen period, then gives the text,
// the CSV or both. The period defaults to 365 days: today and the 364 before it.
void run_backtest(Context& ctx, const BacktestArgs& a) {
  store::HeldData held;
  Judged j;
  int32_t today;
  platform::OutputTarget target;
  if (!load(ctx, a.sel.set(), a.csv, target, today, held, j)) return;
  Options opt;
  opt.to = static_cast<uint32_t>(a.sel.last(today));
  opt.from = static_cast<uint32_t>(a.sel.first(today - 364));
  opt.k = static_cast<int16_t>(a.k);
  Histories h = histories_of(ctx, j);
  // One history for each machine, in the same order: backtest() pairs them by index, and falls
  // back on histories made from the values alone if the counts differ.
  opt.histories = h.machines;
  Progress progress;
  // Passed by reference so that the calls reach this one object and not a copy; it has to outlive
  // backtest().
  opt.progress = std::ref(progress);
  Result r = backtest(j.machines, opt);
  if (!csv_on_stdout(target)) out(backtest_text(r));
  if (!a.csv.empty()) write_output(ctx, a.csv, target, backtest_csv(r));
}

struct RankArgs {
  std::string day;
  int k = default_k;
};

void run_rank(Context& ctx, const RankArgs& a) {
  store::HeldData held;
  Judged j;
  int32_t today;
  platform::OutputTarget none;
  // Every bit set, so all named machines are ranked. The empty output name makes load() skip the
  // target, which stays unused.
  if (!load(ctx, MachineSet().set(), "", none, today, held, j)) return;
  // Dereferenced without a test: this relies on date_validator() in add_rank letting through only
  // what parse_date() can read.
  const int32_t day = a.day.empty() ? today + 1 : *parse_date(a.day);
  // A forecast needs a day before it, so day 0 is refused, and tomorrow is the furthest. With
  // today at 11676, 11677 is taken and 11678 is not. The cast to unsigned below relies on this
  // check.
  if (day < 1 || day > today + 1) {
    ctx.fail("予想日は 1995-01-02 から明日までです");
    return;
  }
  Histories h = histories_of(ctx, j);
  out(rank_text(rank(j.machines, static_cast<uint32_t>(day), static_cast<int16_t>(a.k), 0,
                     h.machines, h.nominal)));
}

struct OutlookArgs {
  std::string day, machines, csv;
  int days = 30;
};

void run_outlook(Context& ctx, const OutlookArgs& a) {
  store::HeldData held;
  Judged j;
  int32_t today;
  // Only the chosen machines get histories, so whatever the outlook compares between machines, it
  // finds among these alone.
  MachineSet set = a.machines.empty() ? MachineSet().set() : *parse_machines(a.machines);
  platform::OutputTarget target;
  if (!load(ctx, set, a.csv, target, today, held, j)) return;
  const int32_t day = a.day.empty() ? today + 1 : *parse_date(a.day);
  if (day < 1 || day > today + 1) {
    ctx.fail("見通しの日は 1995-01-02 から明日までです");
    return;
  }
  Histories h = histories_of(ctx, j);
  // The same options go to the calculation and to the text, so that both speak of the same window.
  stats::Options opt;
  opt.window = a.days;
  stats::ParlourOutlook p =
      stats::parlour_outlook(h.machines, h.nominal, static_cast<uint32_t>(day), opt);
  if (!csv_on_stdout(target)) out(outlook_text(p, j.machines, opt));
  if (!a.csv.empty()) write_output(ctx, a.csv, target, outlook_csv(p, j.machines));
}

struct ReportArgs {
  std::string out;
  Selection sel;
  int k = default_k;
};

// Joins two things in one page: the chosen past days of each machine, and the outlook for
// tomorrow, which stays tomorrow's even when the chosen period ends earlier.
void run_report(Context& ctx, const ReportArgs& a) {
  store::HeldData held;
  Judged j;
  int32_t today;
  platform::OutputTarget target;
  if (!load(ctx, a.sel.set(), a.out, target, today, held, j)) return;
  ReportRequest req;
  req.machines = j.machines;
  req.to = static_cast<uint32_t>(a.sel.last(today));
  // The + 1 counts today as one of the days: a span of 90 reaches back to today - 89. The cast
  // keeps the subtraction signed.
  req.from = static_cast<uint32_t>(a.sel.first(today - static_cast<int32_t>(recent_days) + 1));
  req.today = static_cast<uint32_t>(today);
  req.k = static_cast<int16_t>(a.k);
  Histories h = histories_of(ctx, j);
  const stats::ParlourOutlook outlook =
      stats::parlour_outlook(h.machines, h.nominal, req.today + 1, req.outlook_options);
  // Only a pointer is kept, so outlook must live until html_report() has returned.
  req.outlook = &outlook;
  Progress progress;
  req.progress = std::ref(progress);
  // The page is built in full before write_output() is entered, and a failed write ends here
  // without the closing note.
  if (!write_output(ctx, a.out, target, html_report(req))) return;
  // The path is in the console's encoding; the page itself may be on
  // standard output, and the note then goes beside it.
  const std::string to = target.kind == platform::OutputKind::descriptor
                             ? std::string(target.fd == 1 ? "標準出力に" : "標準エラー出力に")
                             : platform::console_to_cp932_lossy(a.out) + " に";
  const std::string done = to + "書き出しました（" + std::to_string(j.machines.size()) + " 台）\n";
  if (target.kind == platform::OutputKind::descriptor)
    err(done);
  else
    out(done);
}

}  // namespace

void add_backtest(CLI::App& app, Context& ctx) {
  // The options are filled in and the callback is run after this function has returned. The copy
  // of the pointer held by the callback keeps the arguments alive until then; ctx is held by
  // reference and must outlive the parsing.
  auto a = std::make_shared<BacktestArgs>();
  CLI::App* sub = app.add_subcommand(
      "backtest",
      "値のある日ごとに、前日の夜の見通しとパターン予想をその日の値と比べ、どれだけ当たったかを"
      "表示します");
  // These texts only describe the defaults. The days themselves are set in run_backtest, so the
  // two must be changed together.
  a->sel.add_to(sub, "今日の 364 日前", "今日");
  add_k(sub, a->k);
  sub->add_option(
         "--csv", a->csv,
         "台と日ごとの結果をこの CSV ファイルにも書き出します（- なら標準出力に CSV だけ）")
      ->type_name("FILE");
  sub->callback([&ctx, a] { run_backtest(ctx, *a); });
}

void add_rank(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<RankArgs>();
  CLI::App* sub = app.add_subcommand(
      "rank",
      "名前のある全台の見通しを、当たりやすい順に差が偶然の範囲の組に分けて一画面で表示します"
      "（パターン予想の値も並べます）");
  sub->add_option("--day", a->day, "予想日（既定: 明日）")
      ->check(date_validator())
      ->type_name("DATE");
  add_k(sub, a->k);
  sub->callback([&ctx, a] { run_rank(ctx, *a); });
}

void add_outlook(CLI::App& app, Context& ctx) {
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
  // The default of 30 is the initial value in OutlookArgs; the check looks at what the user typed.
  sub->add_option("--days", a->days, "直近の推定に使う日数（7〜3650、既定: 30）")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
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

void add_report(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<ReportArgs>();
  CLI::App* sub = app.add_subcommand(
      "report", "明日の順位と台ごとのグラフを、ブラウザで開く一つの HTML ファイルに書き出します");
  // Required, since run_report writes its page without testing for a missing name, unlike the
  // commands where --csv may be left out.
  sub->add_option("-o,--output", a->out, "書き出す HTML ファイル（- で標準出力）")
      ->required()
      ->type_name("FILE");
  a->sel.add_to(sub, "今日の 89 日前", "今日");
  add_k(sub, a->k);
  sub->callback([&ctx, a] { run_report(ctx, *a); });
}

}  // namespace lumi_data
