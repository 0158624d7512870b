/*
 * Builds one row per machine for a chosen day and turns the rows into text. rank() fills the rows
 * in input order with the pattern forecast and its recent backtest, then computes the outlook over
 * all machines at once and moves the rows into the outlook's order. The steps cannot be swapped,
 * since results are matched to rows by input index until that last move. reason_text() and
 * rank_text() only read finished rows.
 */
#include "lumi_data/ranking.h"

#include <algorithm>
#include <cstdio>

#include "lumi_data/histories.h"
#include "lumi_data/outlook_text.h"
#include "platform/text.h"
#include "platform/thread_pool.h"
#include "store/calendar.h"

namespace lumi_data {

namespace {

// Looks at days 0 to day - 1; the end is cut to the column's size, so a short or empty column is
// not read past its end.
bool any_value_before(forecast::Column col, uint32_t day) {
  const size_t end = std::min<size_t>(day, col.size());
  for (size_t d = 0; d < end; ++d)
    if (is_value(col[d])) return true;
  return false;
}

}  // namespace

int best_baseline(const Summary& s) {
  int best = -1;
  for (int b = 0; b < baselines; ++b) {
    // A baseline without days has no mean to compare and is passed over. On equal means the lower
    // index stays, because the comparison below is strict.
    if (s.base[b].days == 0) continue;
    if (best < 0 || s.base[b].mean < s.base[best].mean) best = b;
  }
  return best;
}

Ranking rank(std::span<const Machine> machines, uint32_t day, int16_t k, unsigned threads,
             std::span<const stats::History> histories, std::span<const double> nominal) {
  Ranking r;
  r.day = day;
  r.k = k;
  r.rows.resize(machines.size());
  // Each call writes only its own row, and the rows have their full size beforehand, so the
  // threads need no lock.
  platform::parallel_for(machines.size(), threads, [&](size_t i) {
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
    // Day 200 gives 110 to 199, which is 90 days; day 50 gives 1 to 49. The condition keeps the
    // unsigned subtraction from wrapping, and day 0 is never a tested day.
    opt.from = day > recent_days ? day - recent_days : 1;
    opt.to = day - 1;
    opt.k = k;
    opt.threads = threads;
    opt.outlook = false;  // the column beside the outlook is the pattern forecast's
    Result bt = backtest(machines, opt);
    for (size_t i = 0; i < machines.size(); ++i) r.rows[i].recent = bt.machines[i].summary;
  }
  Histories own;
  // own is declared outside this branch because histories then points into it and must stay valid
  // through the outlook call.
  if (histories.size() != machines.size()) {
    own = value_histories(machines);
    histories = own.machines;
  }
  stats::ParlourOutlook p = stats::parlour_outlook(histories, nominal, day, r.options);
  std::vector<Ranked> rows;
  // p.order holds input indices, and r.rows and p.machines are both still in input order here.
  // Rows are moved out, so an index may come up only once.
  for (size_t i : p.order) {
    rows.push_back(std::move(r.rows[i]));
    rows.back().outlook = std::move(p.machines[i]);
  }
  r.rows = std::move(rows);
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
      t += platform::format("信頼できる行がありません（最良の行 %.1f%%、基準 %d%% を超えず）",
                            static_cast<double>(x.forecast.best.value_or(0)), x.threshold);
      break;
  }
  return t;
}

std::string rank_text(const Ranking& r) {
  std::string out;
  store::Ymd y = store::date(store::start + r.day);
  out += platform::format("順位 %04d/%02d/%02d  前日までの記録から\n", y.year, y.month, y.day);
  out += platform::format(
      "見込み: 台の本当の確率の推定と、その %.0f%% の幅（その日に出る値は、これよりずっと"
      "ばらつきます）。\n",
      r.options.level * 100);
  out += "グループ: 同じ番号の台どうしの見込みの差は偶然の範囲です（全台同時に見た幅が重なる）。\n";
  out += platform::format(
      "予想: lumi のパターン予想（見通し期間 %d、信頼度 %d%% を超える行）と、その直近%u日の"
      "平均誤差、最も良かった基準の平均誤差（予想値の出た日数）\n",
      r.k, forecast::threshold(r.k), recent_days);
  out +=
      "\n順位 組 台  名前                    見込み  幅            根拠            予想値  信頼度  "
      "行  直近の成績\n";
  int place = 0, group = 0;
  for (const Ranked& x : r.rows) {
    const stats::Estimate& e = x.outlook.outlook.estimate;
    // A blank line separates two different groups. Rows of group 0 neither cause one nor change
    // the remembered group.
    if (x.outlook.group != group && x.outlook.group > 0 && group > 0) out += "\n";
    if (x.outlook.group > 0) group = x.outlook.group;
    if (e.valid())
      out += platform::format("%4d %2d", ++place, x.outlook.group);
    else
      out += "   -  -";
    out += platform::format(" %2d  %-22s  ", x.machine.number, x.machine.name.c_str());
    if (e.valid()) {
      std::string basis = x.outlook.outlook.by_class
                              ? stats::class_label(*x.outlook.outlook.by_class)
                          : x.outlook.outlook.half_life > 0
                              ? "半減" + std::to_string(x.outlook.outlook.half_life) + "日"
                              : "全期間";
      out += platform::format("%-6s  %-12s  %-14s  ", odds_text(e.odds).c_str(),
                              interval_text(e.low, e.high).c_str(), basis.c_str());
    } else {
      out += platform::format("%-6s  %-12s  %-14s  ", "------", "記録なし", "");
    }
    const forecast::Outcome& o = x.forecast;
    if (!o.value) {
      out += "------  " + reason_text(x) + "\n";
      continue;
    }
    out += platform::format("1/%-4d  %5.1f%%  %2d  ", *o.value, static_cast<double>(o.mean),
                            o.reliable);
    const Summary& s = x.recent;
    const int b = best_baseline(s);
    if (s.covered == 0 || b < 0) {
      out += "予想値の出た日なし\n";
      continue;
    }
    out += platform::format("予想 %.1f / %s %.1f（%d日）", s.forecast.mean, baseline_name(b),
                            s.base[b].mean, s.covered);
    // A tie counts as not beating the baseline.
    if (s.forecast.mean >= s.base[b].mean) out += " 基準に及ばず";
    out += "\n";
  }
  return out;
}

}  // namespace lumi_data
