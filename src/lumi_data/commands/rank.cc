// lumi-data rank: every named machine's outlook for a day, best first.
#include <memory>

#include "lumi_data/commands/commands.h"
#include "lumi_data/machines_to_judge.h"
#include "lumi_data/options.h"
#include "lumi_data/ranking.h"

namespace lumi_data {

namespace {

struct RankArgs {
  std::string day;
  int k = default_k;
};

void run_rank(Context& ctx, const RankArgs& a) {
  ToJudge in;
  // The empty string stands where outlook passes its CSV path: this command writes no file, only
  // text through out.
  if (platform::Status s = load_to_judge(ctx, MachineSet().set(), "", in); !s) return ctx.fail(s);
  const int32_t day = a.day.empty() ? in.today + 1 : *parse_date(a.day);
  // Tomorrow is the furthest day that can be ranked. The range is tested while the day is still
  // signed, because the cast below would turn a negative one into a large positive number.
  if (day < 1 || day > in.today + 1) {
    ctx.fail("予想日は 1995-01-02 から明日までです");
    return;
  }
  Histories h = histories_of(ctx, in.judged);
  out(rank_text(rank(in.judged.machines, static_cast<uint32_t>(day), static_cast<int16_t>(a.k), 0,
                     h.machines, h.nominal)));
}

}  // namespace

void add_rank(CLI::App& app, Context& ctx) {
  // Shared with the callback, since the parser fills day and k only after this function has
  // returned.
  auto a = std::make_shared<RankArgs>();
  CLI::App* sub = app.add_subcommand(
      "rank",
      "名前のある全台の見通しを、当たりやすい順に差が偶然の範囲の組に分けて一画面で表示します"
      "（パターン予想の値も並べます）");
  sub->add_option("--day", a->day, "予想日（既定: 明日）")
      ->check(date_validator())
      ->type_name("DATE");
  add_outlook_period(sub, a->k);
  sub->callback([&ctx, a] { run_rank(ctx, *a); });
}

}  // namespace lumi_data
