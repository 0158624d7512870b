/*
 * Turns a finished outlook into text for the player and into CSV, making no estimates of its own.
 * outlook_text() and outlook_csv() both walk the ranking in p.order, whose entries index
 * p.machines and the machine list alike, so the two must run parallel. Small helpers word the
 * odds, intervals, bases and changes. Validity is tested before numbers are formatted: missing
 * odds show as a phrase in the text and as an empty field in the CSV.
 */
#include "lumi_data/outlook_text.h"

#include <cmath>

#include "lumi_data/csv_out.h"
#include "lumi_data/text.h"
#include "platform/charset.h"
#include "platform/text.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace lumi_data {

namespace {

const char* const weekday_label[] = {"月", "火", "水", "木", "金", "土", "日"};

std::string date_text(uint32_t day) {
  store::Ymd y = store::date(store::start + day);
  std::string t;
  // Day 0 is Sunday 1995-01-01 and the labels start at Monday, so (0 + 6) % 7 picks index 6, 日,
  // and day 1 picks index 0, 月.
  t += platform::format("%04d/%02d/%02d（%s）", y.year, y.month, y.day,
                        weekday_label[(day + 6) % 7]);
  return t;
}

const char* basis_of(const stats::Estimate& e) {
  switch (e.basis) {
    case stats::Basis::pairs:
      return "回転数と大当り数から";
    case stats::Basis::values:
      return e.approximate ? "日ごとの値からの概算" : "日ごとの値から";
    case stats::Basis::none:
      break;
  }
  return "";
}

// "1/250（90% の幅 1/228～1/276、28 日分、回転数と大当り数から）"
std::string estimate_text(const stats::Estimate& e) {
  if (!e.valid()) return "記録がありません";
  std::string t = odds_text(e.odds);
  t += platform::format("（幅 %s、%d 日分、%s）", interval_text(e.low, e.high).c_str(), e.days,
                        basis_of(e));
  return t;
}

// Each phrase continues a sentence: outlook_text() puts 公称 straight before it, giving 公称より良い or
// 公称との差は偶然の範囲.
const char* versus_text(stats::Direction d) {
  switch (d) {
    case stats::Direction::up:
      return "より良い（偶然の範囲を超える）";
    case stats::Direction::down:
      return "より悪い（偶然の範囲を超える）";
    case stats::Direction::none:
      break;
  }
  return "との差は偶然の範囲";
}

// The first day of class `c` from `day` on, as M/D: the player cannot
// know which days "every 11 days" means without one of them.
std::string next_day(const stats::DayClass& c, uint32_t day) {
  // The search starts at `day` itself, so a class that holds the forecast day shows that day. It
  // ends after 62 days or at the end of the calendar, and the result is then "-".
  for (uint32_t d = day; d < day + 62 && d < store::total; ++d) {
    if (!stats::contains(c, d)) continue;
    store::Ymd y = store::date(store::start + d);
    std::string t;
    t += platform::format("%d/%d", y.month, y.day);
    return t;
  }
  return "-";
}

std::string number(double v, const char* fmt) {
  // An infinite bound becomes an empty CSV field, where the format would write "inf".
  if (!std::isfinite(v)) return {};
  std::string t;
  t += platform::format(fmt, v);
  return t;
}

}  // namespace

// NaN counts as no bound too. N is rounded to a whole number, so 244.6 reads 1/245.
std::string odds_text(double n) {
  if (!std::isfinite(n)) return "1/∞";
  std::string t;
  t += platform::format("1/%.0f", n);
  return t;
}

std::string interval_text(double low, double high) {
  return odds_text(low) + "～" + odds_text(high);
}

std::string basis_text(const stats::DayOutlook& o) {
  // The tests run in the same order as in basis_name(), so that the text and the CSV name the same
  // basis; a class wins over a half-life. A half-life of 0 stands for equal weights.
  if (!o.estimate.valid()) return "記録がないため見込みは出せません";
  if (o.by_class) return stats::class_label(*o.by_class) + "に当たる日なので、その日たちの推定";
  if (o.half_life > 0) {
    std::string t;
    t += platform::format("近い日ほど重く数えた推定（半減期 %d 日）", o.half_life);
    return t;
  }
  return "すべての日を同じ重さで数えた推定";
}

std::string change_text(const stats::Change& c, const stats::Options& opt) {
  if (!c.tested) return "日数が足りず、判断できません";
  std::string t;
  // Ratios of 1.08 and 0.92 both give 8; the direction supplies the word for better or worse.
  const double size = std::abs(c.ratio - 1) * 100;
  switch (c.direction) {
    case stats::Direction::up:
      t += platform::format("上向き: 直近%d日 %s は、その前の%d日 %s より %.0f%% 良い",
                            opt.change_recent, odds_text(c.recent).c_str(), opt.change_before,
                            odds_text(c.before).c_str(), size);
      break;
    case stats::Direction::down:
      t += platform::format("下向き: 直近%d日 %s は、その前の%d日 %s より %.0f%% 悪い",
                            opt.change_recent, odds_text(c.recent).c_str(), opt.change_before,
                            odds_text(c.before).c_str(), size);
      break;
    case stats::Direction::none:
      t += platform::format("偶然の範囲: 直近%d日 %s、その前の%d日 %s", opt.change_recent,
                            odds_text(c.recent).c_str(), opt.change_before,
                            odds_text(c.before).c_str());
      break;
  }
  t += platform::format("（誤報率 %.0f%%）", opt.change_alpha * 100);
  return t;
}

std::string outlook_text(const stats::ParlourOutlook& p, std::span<const Machine> machines,
                         const stats::Options& opt) {
  std::string o;
  o += platform::format("見通し %s  前日までの記録から\n", date_text(p.day).c_str());
  o += platform::format(
      "幅はどれも台の本当の確率の %.0f%% の幅です（その日に出る値は、これよりずっとばらつきま"
      "す）。\n",
      opt.level * 100);
  o += "グループ: 見込みの差が偶然の範囲に収まる台の集まり（1 が最も良い集まり）。\n";
  for (size_t i : p.order) {
    const stats::MachineOutlook& x = p.machines[i];
    const Machine& m = machines[i];
    // Trailing blanks are cut from a copy, so that the closing bracket follows the name directly.
    std::string name = m.name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    o += platform::format("\n%2d 《%s》", m.number, name.c_str());
    // A group of 0 is left out here and is an empty field in the CSV.
    if (x.group > 0) o += platform::format("  グループ %d", x.group);
    o += "\n";
    const stats::DayOutlook& d = x.outlook;
    if (d.estimate.valid()) {
      o += platform::format("  この日の見込み %s（幅 %s）\n", odds_text(d.estimate.odds).c_str(),
                            interval_text(d.estimate.low, d.estimate.high).c_str());
      o += platform::format("    %s、%d 日分、%s\n", basis_text(d).c_str(), d.estimate.days,
                            basis_of(d.estimate));
    } else {
      o += "  この日の見込み: 記録がないため出せません\n";
    }
    o += platform::format("  直近%d日  %s\n", opt.window, estimate_text(x.recent).c_str());
    o += platform::format("  全期間    %s\n", estimate_text(x.whole).c_str());
    o += "  変化      " + change_text(x.change, opt) + "\n";
    if (x.classes.empty()) {
      o += "  繰り返し  偶然の範囲を超えて良い日の型は見つかりません\n";
    } else {
      // The label stands only on the first line; on later ones eight blanks take the width of its
      // four full-width characters, which keeps the columns aligned.
      for (size_t k = 0; k < x.classes.size(); ++k) {
        const stats::KeptClass& c = x.classes[k];
        o += platform::format("  %s  %s（次は %s） %s（幅 %s）、他の日 %s\n",
                              k == 0 ? "繰り返し" : "        ", stats::class_label(c.cls).c_str(),
                              next_day(c.cls, p.day).c_str(), odds_text(c.in.odds).c_str(),
                              interval_text(c.in.low, c.in.high).c_str(),
                              odds_text(c.rest.odds).c_str());
      }
    }
    // Both comparisons with the nominal odds are read only when the machine has nominal odds.
    if (x.nominal) {
      o += platform::format("  公称 %s: 直近%d日は公称%s、全期間は公称%s\n",
                            odds_text(*x.nominal).c_str(), opt.window,
                            versus_text(x.recent_vs_nominal), versus_text(x.whole_vs_nominal));
    }
    // date_text() takes an unsigned day, so on day 0 the day before would wrap to a huge number.
    if (d.latest_missing && p.day > 0)
      o += platform::format("  ※ %s の記録がまだありません\n", date_text(p.day - 1).c_str());
  }
  return o;
}

std::string basis_name(const stats::DayOutlook& o) {
  if (!o.estimate.valid()) return "none";
  if (o.by_class) return "class:" + stats::class_name(*o.by_class);
  if (o.half_life > 0) return "recent:" + std::to_string(o.half_life);
  return "recent:all";
}

std::string csv_name(const std::string& stored) {
  std::string name = stored;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Compared after the blanks are cut and before the conversion, since store::unnamed is matched
  // against the stored bytes.
  if (name == store::unnamed) name.clear();
  return platform::cp932_to_utf8_lossy(name);
}

std::string outlook_csv(const stats::ParlourOutlook& p, std::span<const Machine> machines) {
  std::string out = "date,machine,name,odds,low,high,basis,days,change,classes,group";
  out += kCrlf;
  for (size_t i : p.order) {
    const stats::MachineOutlook& x = p.machines[i];
    const stats::Estimate& e = x.outlook.estimate;
    std::string line = ymd(p.day) + "," + std::to_string(machines[i].number) + ",";
    append_field(line, csv_name(machines[i].name));
    line += ",";
    // Without a valid estimate the three number fields stay empty, while the day count is still
    // written, so a row keeps its eleven fields.
    append_field(line, e.valid() ? number(e.odds, "%.1f") : "");
    line += ",";
    append_field(line, e.valid() ? number(e.low, "%.1f") : "");
    line += ",";
    append_field(line, e.valid() ? number(e.high, "%.1f") : "");
    line += ",";
    append_field(line, basis_name(x.outlook));
    line += "," + std::to_string(e.days) + ",";
    // Only the direction is written; whether the change was tested at all shows in change_text()
    // alone.
    append_field(line, x.change.direction == stats::Direction::up     ? "up"
                       : x.change.direction == stats::Direction::down ? "down"
                                                                      : "none");
    line += ",";
    std::string classes;
    // Semicolons join the classes, so that several of them stay within one CSV field.
    for (const stats::KeptClass& c : x.classes)
      classes += (classes.empty() ? "" : ";") + stats::class_name(c.cls);
    append_field(line, classes);
    line += ",";
    append_field(line, x.group > 0 ? std::to_string(x.group) : "");
    out += line;
    out += kCrlf;
  }
  return out;
}

}  // namespace lumi_data
