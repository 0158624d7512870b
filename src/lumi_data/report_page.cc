/*
 * Builds a single HTML page with ranking tables and, for each machine, an SVG chart, a backtest
 * table and plain sentences on what the figures show. html_report() runs the ranking for tomorrow
 * and a separate backtest over the requested days, then passes one growing string through the
 * helpers, which append to it in page order. Each chart first gets a ChartScale from its own data,
 * and every drawing helper places its marks through that scale's x() and y(). Text is escaped as
 * it is added, and the whole string changes from CP932 to UTF-8 in the last step.
 */
#include "lumi_data/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "lumi_data/outlook_text.h"
#include "lumi_data/ranking.h"
#include "platform/charset.h"
#include "platform/text.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace lumi_data {

namespace {

// The round values a chart's axis may label; the powers of ten first,
// then 2 and 5 times them, then the rest.
struct Tick {
  double n;
  int rank;
};
// Ascending order matters at both ends: ChartScale::fit() takes the first entry as the smallest
// value and the last as the largest when it starts its search. The ranks must stay within 0 to 2,
// the range ticks() goes through.
constexpr Tick kTicks[] = {
    {1, 0},    {2, 1},    {3, 2},     {5, 1},     {7, 2},     {10, 0},    {15, 2},
    {20, 1},   {30, 2},   {50, 1},    {70, 2},    {100, 0},   {150, 2},   {200, 1},
    {300, 2},  {500, 1},  {700, 2},   {1000, 0},  {1500, 2},  {2000, 1},  {3000, 2},
    {5000, 1}, {7000, 2}, {10000, 0}, {15000, 2}, {20000, 1}, {30000, 2}, {50000, 1},
};

// The page is put together in CP932, like every other text of the
// program, and turned into UTF-8 as a whole at the end.

// Text for the page: markup characters escaped, and control bytes, which
// neither HTML nor XML allows, shown as '?'. None of these bytes can be
// the second byte of a double-byte character, so CP932 text is safe here.
std::string esc(std::string_view s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      default:
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
        // count as below 0x20, and turn every double-byte character into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          o += '?';
        else
          o += c;
    }
  }
  return o;
}

// Gives an empty string for an unnamed machine and otherwise drops trailing spaces. The result is
// not escaped, so callers pass it through esc() before it reaches the page.
std::string shown_name(const Machine& m) {
  std::string n = m.name;
  if (n == store::unnamed) return "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

// The result is already escaped. Callers add it to the page as it is; a second esc() would turn
// "&amp;" into "&amp;amp;".
std::string title_of(const Machine& m) {
  std::string n = shown_name(m);
  return std::to_string(m.number) + (n.empty() ? "" : " " + esc(n));
}

// Days are counted from store::start, so day 0 is that date itself.
std::string slash_date(uint32_t day) {
  store::Ymd y = store::date(store::start + day);
  char b[32];
  snprintf(b, sizeof b, "%04d/%02d/%02d", y.year, y.month, y.day);
  return b;
}

// The class names here are the ones the helpers below write into their elements, so both sides
// change together. This text is appended directly and never used as a format string, which is why
// its percent signs are single.
const char* const kStyle =
    "body{font-family:sans-serif;margin:0 auto;max-width:64em;padding:0.5em;color:#222;"
    "background:#fff;line-height:1.4}"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin:1.2em 0 0.3em}"
    "table{border-collapse:collapse;font-size:0.9em}"
    "th,td{padding:0.15em 0.4em;border-bottom:1px solid #ddd;text-align:right}"
    "th.l,td.l{text-align:left}"
    ".wide{overflow-x:auto}"
    ".pair{display:flex;flex-wrap:wrap;gap:0.8em;align-items:flex-start}"
    // One size for every chart, whatever sits beside it.
    "svg.chart{flex:0 0 auto;width:30em;max-width:100%;height:auto}"
    ".values{fill:none;stroke:#1f5fa8;stroke-width:1.4}"
    "circle.values{fill:#1f5fa8;stroke:none}"
    ".forecast{fill:#e8590c;stroke:none}"
    ".tomorrow{fill:#e8590c;stroke:#222;stroke-width:1.5}"
    ".holiday{fill:#e9ecef}"
    ".grid{stroke:#ccc;stroke-width:0.6}"
    ".axis{font-size:12px;fill:#555}"
    ".key span{display:inline-block;width:0.9em;height:0.9em;margin:0 0.2em 0 0.8em;"
    "vertical-align:middle}"
    ".plain{color:#a61e4d}.note{color:#555;font-size:0.9em}"
    ".band{fill:#1f5fa8;fill-opacity:0.13;stroke:none}"
    ".classday{fill:#2b8a3e}"
    ".says{margin:0.3em 0}"
    // On a phone each machine of the ranking is a card of two lines: the
    // figures, then the record across the whole width.
    "@media (max-width:40em){"
    "table.rank,table.rank tbody{display:block}"
    "table.rank tr{display:grid;grid-template-columns:auto auto 1fr auto auto auto;"
    "column-gap:0.3em;border-bottom:1px solid #ddd;padding:0.2em 0}"
    "table.rank th,table.rank td{border:none;padding:0.1em 0.2em;white-space:nowrap}"
    "table.rank td.rest,table.rank td.why{white-space:normal}"
    "table.rank td.rest,table.rank th.rest{grid-column:1/-1;text-align:left}"
    "table.rank td.why{grid-column:1/-1;text-align:left}"
    "table.outlook tr{grid-template-columns:auto auto auto 1fr auto auto}"
    "}";

// The outlook's recent interval over the days it rests on, clipped to
// the chart, and a mark under each day of a kept class.
void outlook_marks(std::string& o, const ChartScale& sc, const stats::MachineOutlook& mo,
                   const stats::Options& opt, uint32_t from, uint32_t to) {
  // The width of one day. Marks start half a step left of x(day) because x() gives the middle of a
  // day, not its edge.
  const double step = sc.x(from + 1) - sc.x(from);
  const stats::Estimate& e = mo.recent;
  const uint32_t day = to + 1;
  // The lower bound must be finite and above zero, since the vertical scale takes its logarithm.
  // An infinite upper bound is still drawable and is cut to the top of the chart.
  if (e.valid() && std::isfinite(e.low) && e.low > 0) {
    // The subtraction is done in signed 64 bits, so a window longer than the history goes negative
    // and loses to from instead of wrapping. With day 200 and a window of 90 the band starts at
    // day 110 and ends at 199, unless the chart itself starts later.
    const uint32_t first = std::max<int64_t>(from, int64_t{day} - opt.window);
    const double hi = std::isfinite(e.high) ? std::min(e.high, sc.hi) : sc.hi;
    const double lo = std::max(e.low, sc.lo);
    // Nothing is drawn when the window ends before the chart begins or the interval lies wholly
    // outside the scale; the width or height could otherwise be negative. y() falls as the value
    // rises, so the upper bound gives the top edge.
    if (first <= to && lo <= hi)
      o += platform::format(
          "<rect class=\"band\" data-low=\"%.1f\" data-high=\"%.1f\" x=\"%.1f\" "
          "y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"><title>直近%d日の確率の幅 %s</title>"
          "</rect>\n",
          e.low, e.high, sc.x(first) - step / 2, sc.y(hi), sc.x(to) - sc.x(first) + step,
          sc.y(lo) - sc.y(hi), opt.window, esc(interval_text(e.low, e.high)).c_str());
  }
  const double y1 = ChartScale::height - ChartScale::bottom;
  // Runs one day further than the band, to tomorrow, so a class that includes tomorrow is marked
  // there too.
  for (uint32_t d = from; d <= day; ++d)
    for (const stats::KeptClass& k : mo.classes)
      if (stats::contains(k.cls, d)) {
        o += platform::format(
            "<rect class=\"classday\" data-day=\"%u\" x=\"%.1f\" y=\"%.1f\" "
            "width=\"%.2f\" height=\"4\"/>\n",
            d, sc.x(d) - step / 2, y1 - 4, step);
        // One mark is enough for a day, even if several kept classes contain it.
        break;
      }
}

// The scale of a chart that shows the values from `from` to `to`, the
// backtest's forecasts and tomorrow's: every chart runs to tomorrow,
// forecast or not, so all share one x-range.
ChartScale chart_scale(forecast::Column col, const MachineResult& bt,
                       std::optional<int32_t> tomorrow, uint32_t from, uint32_t to) {
  // Start values that any real value replaces. If hi is still 0 after the three sources, nothing
  // was found and 300 stands in, which fit() then widens to its minimum range.
  double lo = 1e9, hi = 0;
  auto widen = [&](double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (uint32_t d = from; d <= to && d < col.size(); ++d)
    if (is_value(col[d])) widen(col[d]);
  // Forecasts of zero or less are left out, because a logarithmic scale has no place for them.
  // forecast_marks() skips the same trials, so every trial it draws has widened the scale.
  for (const Trial& t : bt.trials)
    if (t.forecast.value && *t.forecast.value > 0) widen(*t.forecast.value);
  if (tomorrow && *tomorrow > 0) widen(*tomorrow);
  if (hi == 0) lo = hi = 300;
  return ChartScale::fit(from, to + 1, lo, hi);
}

// The holidays' bands and the grid with its labels.
void chart_background(std::string& o, const ChartScale& sc, forecast::Column col, uint32_t from,
                      uint32_t to) {
  const double step = sc.x(from + 1) - sc.x(from);
  const double y0 = ChartScale::top, y1 = ChartScale::height - ChartScale::bottom;
  // The column may end before to, so its size bounds the loop as well.
  for (uint32_t d = from; d <= to && d < col.size(); ++d) {
    if (col[d] == store::holiday)
      o += platform::format(
          "<rect class=\"holiday\" data-day=\"%u\" x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" "
          "height=\"%.1f\"/>\n",
          d, sc.x(d) - step / 2, y0, step, y1 - y0);
  }
  for (double n : sc.ticks()) {
    o +=
        platform::format("<line class=\"grid\" x1=\"%g\" x2=\"%g\" y1=\"%.1f\" y2=\"%.1f\"/>",
                         ChartScale::left, ChartScale::width - ChartScale::right, sc.y(n), sc.y(n));
    // The label ends 4 units left of the plot, and its baseline is 4 units below the grid line so
    // that the digits look centred on it.
    o += platform::format(
        "<text class=\"axis tick\" x=\"%g\" y=\"%.1f\" text-anchor=\"end\">1/%g</text>\n",
        ChartScale::left - 4, sc.y(n) + 4, n);
  }
}

// The values: one line through each run of days with a value; a day
// without an entry breaks it, a holiday does not.
void value_lines(std::string& o, const ChartScale& sc, forecast::Column col, uint32_t from,
                 uint32_t to) {
  std::vector<uint32_t> run;
  auto flush = [&] {
    // A polyline with a single point draws no visible line, so a value standing alone between gaps
    // becomes a small circle.
    if (run.size() == 1) {
      o += platform::format(
          "<circle class=\"values\" data-day=\"%u\" cx=\"%.1f\" cy=\"%.1f\" r=\"1.8\"/>\n", run[0],
          sc.x(run[0]), sc.y(col[run[0]]));
    } else if (!run.empty()) {
      o += platform::format("<polyline class=\"values\" data-from=\"%u\" points=\"", run.front());
      for (size_t i = 0; i < run.size(); ++i)
        o += platform::format("%s%.1f,%.1f", i ? " " : "", sc.x(run[i]), sc.y(col[run[i]]));
      o += "\"/>\n";
    }
    run.clear();
  };
  for (uint32_t d = from; d <= to && d < col.size(); ++d) {
    // Skipping without a flush joins the values on both sides of a holiday. For value, holiday,
    // value, no entry, value the result is one line of two points and then one circle.
    if (col[d] == store::holiday) continue;
    if (is_value(col[d]))
      run.push_back(d);
    else
      flush();
  }
  // The last run has no gap after it to close it, so it is written here.
  flush();
}

// The backtest's forecasts, and tomorrow's (on day to + 1) when there is one.
void forecast_marks(std::string& o, const ChartScale& sc, const MachineResult& bt,
                    std::optional<int32_t> tomorrow, uint32_t to) {
  for (const Trial& t : bt.trials) {
    if (!t.forecast.value || *t.forecast.value <= 0) continue;
    o += platform::format(
        "<circle class=\"forecast\" data-day=\"%u\" cx=\"%.1f\" cy=\"%.1f\" r=\"2.4\">"
        "<title>%s 予想 1/%d 実際 1/%d</title></circle>\n",
        t.day, sc.x(t.day), sc.y(*t.forecast.value), slash_date(t.day).c_str(), *t.forecast.value,
        t.actual);
  }
  // Unlike the trials above, this mark is drawn even for a value below 1. The position is held at
  // 1 to keep the logarithm finite, while the texts show the value itself.
  if (tomorrow) {
    const int32_t v = *tomorrow;
    o += platform::format(
        "<circle class=\"tomorrow\" data-day=\"%u\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\">"
        "<title>%s の予想 1/%d</title></circle>",
        to + 1, sc.x(to + 1), sc.y(std::max(v, 1)), slash_date(to + 1).c_str(), v);
    // In the right margin, where no value is drawn.
    o += platform::format("<text class=\"axis label\" x=\"%.1f\" y=\"%.1f\">1/%d</text>\n",
                          sc.x(to + 1) + 8, sc.y(std::max(v, 1)) + 4, v);
  }
}

// Appends one machine's SVG. SVG paints in document order, so the background comes first, then the
// outlook's band, the values, and the forecasts on top. Without ranked, or when it holds no
// forecast value, tomorrow's dot is left out; without mo, the band and class marks are. The scale
// has to be computed before anything is drawn, as all the helpers share it.
void chart(std::string& o, const Machine& m, const MachineResult& bt, const Ranked* ranked,
           uint32_t from, uint32_t to, const stats::MachineOutlook* mo, const stats::Options& opt) {
  const forecast::Column col = m.col;
  std::optional<int32_t> tomorrow;
  if (ranked && ranked->forecast.value) tomorrow = *ranked->forecast.value;
  const ChartScale sc = chart_scale(col, bt, tomorrow, from, to);
  o += platform::format(
      "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %g %g\" "
      "role=\"img\" data-machine=\"%d\">\n",
      ChartScale::width, ChartScale::height, m.number);
  o += "<title>" + title_of(m) + " の値</title>\n";
  chart_background(o, sc, col, from, to);
  if (mo) outlook_marks(o, sc, *mo, opt, from, to);
  o += platform::format("<text class=\"axis\" x=\"%g\" y=\"%g\">%s</text>", ChartScale::left,
                        ChartScale::height - 8, slash_date(from).c_str());
  // The right-hand date is the day after to, matching the extra day that chart_scale() adds to the
  // x-range.
  o += platform::format("<text class=\"axis\" x=\"%g\" y=\"%g\" text-anchor=\"end\">%s</text>\n",
                        ChartScale::width - ChartScale::right, ChartScale::height - 8,
                        slash_date(to + 1).c_str());
  value_lines(o, sc, col, from, to);
  forecast_marks(o, sc, bt, tomorrow, to);
  o += "</svg>\n";
}

void backtest_table(std::string& o, const Summary& s) {
  o += "<table class=\"bt\"><caption>バックテスト</caption>\n";
  o += platform::format("<tr><th class=\"l\">値のある日</th><td colspan=\"3\">%d</td></tr>\n",
                        s.tested);
  o += platform::format("<tr><th class=\"l\">予想値の出た日</th><td colspan=\"3\">%d", s.covered);
  // The share is left out when no day was tested, which avoids a division by zero.
  if (s.tested) o += platform::format("（%.1f%%）", 100.0 * s.covered / s.tested);
  o += "</td></tr>\n";
  // With no forecast at all there are no errors to compare, so the table closes after the two
  // counts.
  if (s.covered == 0) {
    o += "</table>\n";
    return;
  }
  o += "<tr><th></th><th>平均誤差</th><th>中央誤差</th><th>予想が近い日</th></tr>\n";
  o += platform::format("<tr><th class=\"l\">予想</th><td>%.1f</td><td>%.1f</td><td></td></tr>\n",
                        s.forecast.mean, s.forecast.median);
  for (int b = 0; b < baselines; ++b) {
    const Errors& e = s.base[b];
    if (e.days == 0) {
      o += platform::format("<tr><th class=\"l\">%s</th><td>-</td><td>-</td><td></td></tr>\n",
                            baseline_name(b));
      continue;
    }
    // The last column is the share of a baseline's own days on which the forecast was closer: 45
    // closer days out of 90 show as 50%.
    o += platform::format(
        "<tr><th class=\"l\">%s</th><td>%.1f</td><td>%.1f</td><td>%.0f%%</td></tr>\n",
        baseline_name(b), e.mean, e.median, 100.0 * s.closer[b] / e.days);
  }
  o += "</table>\n";
}

// Writes a sentence for each baseline that the forecast fails to beat, so there may be several or
// none. Equal mean errors count as a failure, and a baseline without days is not compared.
void plain_words(std::string& o, const Summary& s) {
  for (int b = 0; b < baselines; ++b) {
    const Errors& e = s.base[b];
    if (s.covered > 0 && e.days > 0 && s.forecast.mean >= e.mean)
      o += platform::format(
          "<p class=\"plain\">予想は%sより良くありません（平均誤差 %.1f 対 %.1f）。</p>\n",
          baseline_name(b), s.forecast.mean, e.mean);
  }
}

// The outlook's ranking: its groups said plainly, the pattern forecast
// beside it for those who want it.
void outlook_table(std::string& o, const stats::ParlourOutlook& p, std::span<const Machine> ms,
                   const stats::Options& opt) {
  o += "<div class=\"wide\"><table class=\"rank outlook\">\n<tr><th>順位</th><th>組</th><th>"
       "台</th><th class=\"l\">名前</th><th>見込み</th><th>";
  o += platform::format("%.0f%% の幅</th><th class=\"l rest\">根拠、直近の変化</th></tr>\n",
                        opt.level * 100);
  int place = 0;
  // p.order holds indices that apply to p.machines and ms alike, so both must be in the same
  // machine order.
  for (size_t i : p.order) {
    const stats::MachineOutlook& mo = p.machines[i];
    const stats::Estimate& e = mo.outlook.estimate;
    o += "<tr>";
    // Only machines with a valid estimate take a place, so the numbers run on without gaps. The
    // others show dashes and the reason in place of the figures.
    if (e.valid())
      o += platform::format("<td>%d</td><td>%d</td>", ++place, mo.group);
    else
      o += "<td>-</td><td>-</td>";
    // The link target is the section id that html_report() writes for the same machine number.
    o += platform::format("<td><a href=\"#m%d\">%d</a></td><td class=\"l\">", ms[i].number,
                          ms[i].number);
    o += esc(shown_name(ms[i])) + "</td>";
    if (!e.valid()) {
      o += "<td>------</td><td class=\"l why\">" + esc(basis_text(mo.outlook)) + "</td></tr>\n";
      continue;
    }
    o += "<td>" + esc(odds_text(e.odds)) + "</td><td>" + esc(interval_text(e.low, e.high)) +
         "</td><td class=\"l rest\">" + esc(basis_text(mo.outlook)) + "。" +
         esc(change_text(mo.change, opt)) + "</td></tr>\n";
  }
  o += "</table></div>\n";
}

// What the data can and cannot tell of one machine, in one sentence.
std::string says(const stats::ParlourOutlook& p, size_t i, const stats::Options& opt) {
  const stats::MachineOutlook& mo = p.machines[i];
  const stats::Estimate& e = mo.recent;
  if (!e.valid() && !mo.whole.valid())
    return "値のある日がないので、この台については何も言えません。";
  // The recent estimate is preferred and the one over the whole record is the fallback. The early
  // return above ensures that at least one of them is valid.
  const stats::Estimate& used = e.valid() ? e : mo.whole;
  int together = 0;
  // Counts the machines in the same group, this one included. Group 0 means no group, and the
  // second condition keeps such machines from being counted as belonging together.
  for (const stats::MachineOutlook& x : p.machines) together += x.group == mo.group && mo.group;
  std::string t;
  t += platform::format("%d 日分の%sから、本当の確率は %.0f%% の確かさで %s の間と言えますが、",
                        used.days, used.basis == stats::Basis::pairs ? "回転数と大当り数" : "値",
                        opt.level * 100, interval_text(used.low, used.high).c_str());
  // The sentence is one chain: the opening clause, up to three optional clauses, and a fixed
  // ending that completes the grammar. Each optional clause ends so that the next can follow
  // directly, so none can be moved behind the ending.
  if (!mo.classes.empty())
    t += stats::class_label(mo.classes.front().cls) + "が他の日より良いこと以外に、";
  if (mo.change.tested && mo.change.direction != stats::Direction::none)
    t += "直近の変化が続くかどうかや、";
  // The count includes the machine itself, so a group of one adds no clause.
  if (together > 1) t += platform::format("同じ組の %d 台のどれが良いかや、", together);
  t += "明日一日の値がどうなるかまでは言えません（一日の値はこの幅よりずっとばらつきます）。";
  return t;
}

void ranking_table(std::string& o, const Ranking& r) {
  o += "<div class=\"wide\"><table class=\"rank\">\n<tr><th>順位</th><th>台</th><th "
       "class=\"l\">名前</th><th>予想値</th><th>信頼度</th><th>行</th><th class=\"l rest\">直近";
  o += platform::format("%u日の成績</th></tr>\n", recent_days);
  int place = 0;
  for (const Ranked& x : r.rows) {
    const forecast::Outcome& f = x.forecast;
    o += "<tr>";
    if (f.value)
      o += platform::format("<td>%d</td>", ++place);
    else
      o += "<td>-</td>";
    o += platform::format("<td><a href=\"#m%d\">%d</a></td><td class=\"l\">", x.machine.number,
                          x.machine.number);
    o += esc(shown_name(x.machine)) + "</td>";
    if (!f.value) {
      // The reason spans the columns for reliability, rows and record, which keeps the row at
      // seven columns like the heading.
      o += "<td>------</td><td colspan=\"3\" class=\"l why\">" + esc(reason_text(x)) +
           "</td></tr>\n";
      continue;
    }
    o += platform::format("<td>1/%d</td><td>%.1f%%</td><td>%d</td><td class=\"l rest\">", *f.value,
                          static_cast<double>(f.mean), f.reliable);
    const Summary& s = x.recent;
    const int b = best_baseline(s);
    // The comparison needs both a day with a forecast and a baseline with a mean; b must be ruled
    // out as -1 before it is used as an index below.
    if (s.covered == 0 || b < 0) {
      o += "予想値の出た日なし";
    } else {
      o += platform::format("予想 %.1f / %s %.1f（%d日）", s.forecast.mean, baseline_name(b),
                            s.base[b].mean, s.covered);
      if (s.forecast.mean >= s.base[b].mean) o += " <b>基準に及ばず</b>";
    }
    o += "</td></tr>\n";
  }
  o += "</table></div>\n";
}

}  // namespace

ChartScale ChartScale::fit(uint32_t first, uint32_t last, double lo, double hi) {
  ChartScale s;
  s.first = first;
  // Keeps last from falling below first, so x() divides by at least one day.
  s.last = std::max(last, first);
  // The range covers at least 100 to 1000 whatever the data, which keeps small differences from
  // filling the whole chart. The lower limit of 1 keeps the logarithm in y() from going below zero
  // before the margin is added.
  lo = std::min(std::max(lo, 1.0), 100.0);
  hi = std::min(std::max(hi, 1000.0), 32767.0);
  // Out to the round values next beyond the data: 1/1016 on a chart that
  // would top at 1/1000 gets the 1/1500 line above it.
  double top_tick = std::end(kTicks)[-1].n, bottom_tick = kTicks[0].n;
  for (const Tick& t : kTicks) {
    // Finds the smallest tick at or above hi; the line after it finds the largest at or below lo.
    // For data from 190 to 1016, lo is first held to 100 and stays there, while hi goes to 1500.
    if (t.n >= hi && t.n < top_tick) top_tick = t.n;
    if (t.n <= lo && t.n > bottom_tick) bottom_tick = t.n;
  }
  // The 8% margin puts the end ticks just inside the scale, so ticks() finds them and their lines
  // stay off the border. In the example above the scale runs from about 92.6 to 1620.
  s.lo = std::min(lo, bottom_tick) / 1.08;
  s.hi = std::max(hi, top_tick) * 1.08;
  return s;
}

std::vector<double> ChartScale::ticks() const {
  // The round values at the two ends first: they tell how far the scale
  // reaches, beyond every point.
  std::vector<double> kept;
  double highest = 0, lowest = 1e9;
  for (const Tick& t : kTicks)
    if (t.n >= lo && t.n <= hi) {
      highest = std::max(highest, t.n);
      lowest = std::min(lowest, t.n);
    }
  if (highest == 0) return kept;
  kept.push_back(highest);
  // The lowest tick yields to the highest if their labels would collide. The loop below does not
  // try it again.
  if (y(lowest) - y(highest) >= label_gap) kept.push_back(lowest);
  // Going rank by rank lets the rounder values claim their room first; a later tick is kept only
  // if it is at least label_gap away from each one already kept. A crowded scale therefore loses
  // its rank 2 labels before its powers of ten.
  for (int rank = 0; rank < 3; ++rank)
    for (const Tick& t : kTicks) {
      if (t.rank != rank || t.n < lo || t.n > hi || t.n == highest || t.n == lowest) continue;
      bool room = true;
      for (double k : kept)
        if (std::abs(y(k) - y(t.n)) < label_gap) room = false;
      if (room) kept.push_back(t.n);
    }
  // Ticks were added by priority, so they are sorted into ascending order for the caller.
  std::sort(kept.begin(), kept.end());
  return kept;
}

double ChartScale::x(uint32_t day) const {
  // Both end days count, so days 0 to 9 make ten steps. Converting to double first also keeps a
  // day before first from wrapping around.
  const double step = (width - left - right) / (double(last) - first + 1);
  // The half step puts a point in the middle of its day, leaving room for a day-wide band around
  // the first and last days.
  return left + (double(day) - first + 0.5) * step;
}

double ChartScale::y(double n) const {
  // The share of the way from lo to hi on a logarithmic scale, so equal ratios take equal heights:
  // 100 to 200 is as tall as 500 to 1000. n must be above zero.
  const double f = (std::log(n) - std::log(lo)) / (std::log(hi) - std::log(lo));
  return top + (height - top - bottom) * (1 - f);
}

std::string html_report(const ReportRequest& req) {
  const uint32_t tomorrow = req.today + 1;
  // No histories are passed, so rank() derives them from the values alone. Its backtest covers the
  // days just before tomorrow and is separate from the one below, which covers the requested range
  // and feeds the charts and their tables.
  Ranking ranking = rank(req.machines, tomorrow, req.k, req.threads);
  Options opt;
  opt.from = req.from;
  opt.to = req.to;
  opt.k = req.k;
  opt.threads = req.threads;
  opt.progress = req.progress;
  Result bt = backtest(req.machines, opt);

  std::string o =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  o += "<title>予想 " + slash_date(tomorrow) + "</title>\n<style>";
  o += kStyle;
  o += "</style>\n</head>\n<body>\n";
  o += platform::format("<h1>予想 %s（見通し期間 %d）</h1>\n", slash_date(tomorrow).c_str(), req.k);
  o += platform::format(
      "<p class=\"note\">%s に作成。信頼度 %d%% "
      "を超える行が信頼できる行で、予想値はその行の次の値の平均です。"
      "「直近%u日の成績」は、その間の予想の平均誤差と、最も誤差の小さかった基準の平均誤差です。</"
      "p>\n",
      slash_date(req.today).c_str(), forecast::threshold(req.k), recent_days);
  const stats::Options& sopt = req.outlook_options;
  if (req.outlook) {
    o += platform::format(
        "<h2 id=\"outlook\">明日の見込みの順位（推定の良い順）</h2>\n<p class=\"note\">"
        "見込みは台の本当の確率の推定で、幅はその %.0f%% の範囲です。同じ組の台どうしの差は"
        "偶然の範囲で、組の中の順位に意味はありません。</p>\n",
        sopt.level * 100);
    outlook_table(o, *req.outlook, req.machines, sopt);
    o += "<h2 id=\"ranking\">パターン予想の順位（予想値の小さい順）</h2>\n";
  } else {
    o += "<h2 id=\"ranking\">明日の順位（予想値の小さい順）</h2>\n";
  }
  ranking_table(o, ranking);

  // The key's colours for values, forecasts, holidays and class days repeat those in kStyle and
  // have to be changed along with them. The two outlook entries appear only when there is an
  // outlook to draw.
  o += platform::format(
      "<h2>台ごとの値 %s～%s</h2>\n<p class=\"note key\">"
      "<span style=\"background:#1f5fa8\"></span>その日の値"
      "<span style=\"background:#e8590c\"></span>前日の夜の予想"
      "<span style=\"background:#e9ecef\"></span>定休日%s"
      "　線の切れ目は入力のない日です。縦軸は対数目盛りです。</p>\n",
      slash_date(req.from).c_str(), slash_date(req.to).c_str(),
      req.outlook ? "<span style=\"background:#d2dfee\"></span>直近の確率の幅"
                    "<span style=\"background:#2b8a3e\"></span>繰り返す型の日"
                  : "");
  for (size_t i = 0; i < req.machines.size(); ++i) {
    const Machine& m = req.machines[i];
    const Ranked* t = nullptr;
    // The ranking's rows are no longer in request order, so the row is looked up by machine
    // number. The outlook and the backtest are still in request order and are indexed directly.
    for (const Ranked& x : ranking.rows)
      if (x.machine.number == m.number) t = &x;
    o += platform::format("<section id=\"m%d\">\n<h2>", m.number);
    o += title_of(m) + "</h2>\n<div class=\"pair\">\n";
    // The outlook belongs to tomorrow, and a chart's last position is the day after req.to. For a
    // range that ends earlier the two differ, so the marks, and below them tomorrow's forecast,
    // are withheld rather than drawn on the wrong day.
    const stats::MachineOutlook* mo =
        req.outlook && req.to + 1 == tomorrow ? &req.outlook->machines[i] : nullptr;
    chart(o, m, bt.machines[i], req.to + 1 == tomorrow ? t : nullptr, req.from, req.to, mo, sopt);
    backtest_table(o, bt.machines[i].summary);
    o += "</div>\n";
    if (req.outlook) o += "<p class=\"says\">" + esc(says(*req.outlook, i, sopt)) + "</p>\n";
    plain_words(o, bt.machines[i].summary);
    o += "</section>\n";
  }
  o += "<h2>全台のバックテスト</h2>\n";
  backtest_table(o, bt.overall);
  plain_words(o, bt.overall);
  o += "</body>\n</html>\n";
  // Conversion has to come last and happen once, because all the pieces above are joined as CP932
  // while the page declares itself as UTF-8.
  return platform::cp932_to_utf8_lossy(o);
}

}  // namespace lumi_data
