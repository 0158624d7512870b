/*
 * Forecasts one day for each machine, orders the machines by the result and prints the table.
 * rank() forecasts in parallel, then adds the errors of a backtest over the days just before, and
 * sorts last. rank_text() relies on that order for its place numbers and sets each machine's past
 * error against that of its best baseline.
 */
#include "lumi_data/rank.h"

#include <algorithm>
#include <cstdio>

#include "lumi_data/appendf.h"
#include "lumi_data/parallel.h"
#include "store/calendar.h"

namespace lumi_data {

namespace {

bool any_value_before(forecast::Column col, uint32_t day) {
  const size_t end = std::min<size_t>(day, col.size());
  for (size_t d = 0; d < end; ++d)
    if (is_value(col[d])) return true;
  return false;
}

}  // namespace

// Takes the lowest mean error among the baselines that have days, or -1 if none has. On equal
// means the lower index stays, so 40.0, 38.5, 38.5 gives 1.
int best_baseline(const Summary& s) {
  int best = -1;
  for (int b = 0; b < baselines; ++b) {
    if (s.base[b].days == 0) continue;
    if (best < 0 || s.base[b].mean < s.base[best].mean) best = b;
  }
  return best;
}

Ranking rank(std::span<const Machine> machines, uint32_t day, int16_t k, unsigned threads) {
  Ranking r;
  r.day = day;
  r.k = k;
  r.rows.resize(machines.size());
  parallel_for(machines.size(), threads, [&](size_t i) {
    // Each item writes only its own row, which exists already, so no lock is needed.
    Ranked& x = r.rows[i];
    x.machine = machines[i];
    x.threshold = forecast::threshold(k);
    int16_t cmp[forecast::maxdays];
    x.forecast = Replay(machines[i].col, k).forecast(day, cmp);
    if (x.forecast.value)
      x.reason = Reason::none;
    else if (!any_value_before(machines[i].col, day))
      x.reason = Reason::no_data;
    else if (x.forecast.shown == 0)
      x.reason = Reason::no_candidate;
    else
      x.reason = Reason::not_reliable;
  });
  if (day > 1) {
    Options opt;
    // The range never starts below day 1 and ends the day before the forecast day.
    opt.from = day > recent_days ? day - recent_days : 1;
    opt.to = day - 1;
    opt.k = k;
    opt.threads = threads;
    Result bt = backtest(machines, opt);
    // Has to come before the sort, while row i still belongs to machine i.
    for (size_t i = 0; i < machines.size(); ++i) r.rows[i].recent = bt.machines[i].summary;
  }
  std::stable_sort(r.rows.begin(), r.rows.end(), [](const Ranked& a, const Ranked& b) {
    if (a.forecast.value.has_value() != b.forecast.value.has_value())
      return a.forecast.value.has_value();
    if (!a.forecast.value) return a.machine.number < b.machine.number;
    // The value is the N of 1/N, so 200 goes before 240; on equal values the higher mean
    // reliability goes first.
    if (*a.forecast.value != *b.forecast.value) return *a.forecast.value < *b.forecast.value;
    if (a.forecast.mean != b.forecast.mean) return a.forecast.mean > b.forecast.mean;
    return a.machine.number < b.machine.number;
  });
  return r;
}

std::string reason_text(const Ranked& x) {
  std::string t;
  switch (x.reason) {
    case Reason::none:
      break;
    case Reason::no_data:
      t = "値のある日がありません";
      break;
    case Reason::no_candidate:
      t = "比べられる過去の並びがありません";
      break;
    case Reason::not_reliable:
      appendf(t, "信頼できる行がありません（最良の行 %.1f%%、基準 %d%% を超えず）",
              static_cast<double>(x.forecast.best.value_or(0)), x.threshold);
      break;
  }
  return t;
}

std::string rank_text(const Ranking& r) {
  std::string out;
  store::Ymd y = store::date(store::start + r.day);
  appendf(out, "予想日 %04d/%02d/%02d  見通し期間 %d  信頼できる行: 信頼度 %d%% を超える行\n",
          y.year, y.month, y.day, r.k, forecast::threshold(r.k));
  appendf(out,
          "直近%u日: その間の予想の平均誤差と、最も良かった基準の平均誤差（予想値の出た日数）\n",
          recent_days);
  out += "\n順位 台  名前                    予想値  信頼度  行  直近の成績\n";
  int place = 0;
  for (const Ranked& x : r.rows) {
    const forecast::Outcome& o = x.forecast;
    if (o.value)
      appendf(out, "%4d", ++place);
    else
      out += "   -";
    appendf(out, " %2d  %-22s  ", x.machine.number, x.machine.name.c_str());
    if (!o.value) {
      out += "------  " + reason_text(x) + "\n";
      continue;
    }
    appendf(out, "1/%-4d  %5.1f%%  %2d  ", *o.value, static_cast<double>(o.mean), o.reliable);
    const Summary& s = x.recent;
    const int b = best_baseline(s);
    // best_baseline() may give -1, which must not reach s.base[b] below.
    if (s.covered == 0 || b < 0) {
      out += "予想値の出た日なし\n";
      continue;
    }
    appendf(out, "予想 %.1f / %s %.1f（%d日）", s.forecast.mean, baseline_name(b), s.base[b].mean,
            s.covered);
    // These are errors, so lower is better, and a tie counts as not beating the baseline.
    if (s.forecast.mean >= s.base[b].mean) out += " 基準に及ばず";
    out += "\n";
  }
  return out;
}

}  // namespace lumi_data
