#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdio>

#include "stats/outlook.h"
#include "stats/sample.h"
#include "store/calendar.h"

namespace stats {

namespace {

using Kind = DayClass::Kind;

// The calendar of day numbers 0 .. total (1995-01-01 .. 2100-01-01),
// worked out once by walking the days: day of the month, and whether the
// day is its month's last.
struct Calendar {
  static constexpr uint32_t days = store::total;
  std::vector<uint8_t> dom;
  std::vector<uint8_t> last;
  Calendar() : dom(days + 1), last(days + 1) {
    store::Ymd at{1995, 1, 1};
    for (uint32_t d = 0; d <= days; ++d) {
      dom[d] = static_cast<uint8_t>(at.day);
      store::Ymd next{at.year, at.month, static_cast<int16_t>(at.day + 1)};
      if (!store::real_day(next))
        next = at.month == 12 ? store::Ymd{static_cast<int16_t>(at.year + 1), 1, 1}
                              : store::Ymd{at.year, static_cast<int16_t>(at.month + 1), 1};
      last[d] = next.day == 1;
      at = next;
    }
  }
};

const Calendar& calendar() {
  static const Calendar c;
  return c;
}

int day_of_month(uint32_t day) { return day < calendar().dom.size() ? calendar().dom[day] : 0; }

// Where each kind of class starts in all_classes(): ends 0..9, day-11-22,
// the 7 weekdays, every-N for N = 2..14 but 7 at each phase, first, last.
constexpr int every_first = 18;
int every_base(int n) {
  int at = every_first;
  for (int k = 2; k < n; ++k)
    if (k != 7) at += k;
  return at;
}
const int first_index = every_base(15);
const int last_index = first_index + 1;

// The indices of the classes `day` is in; returns how many.
int classes_of(uint32_t day, int* out) {
  const Calendar& cal = calendar();
  int k = 0;
  const int dom = day < cal.dom.size() ? cal.dom[day] : 0;
  out[k++] = dom % 10;
  if (dom == 11 || dom == 22) out[k++] = 10;
  out[k++] = 11 + static_cast<int>((day + 6) % 7);
  for (int n = 2; n <= 14; ++n)
    if (n != 7) out[k++] = every_base(n) + static_cast<int>(day % n);
  if (dom == 1) out[k++] = first_index;
  if (day < cal.last.size() && cal.last[day]) out[k++] = last_index;
  return k;
}
constexpr int max_classes_of_day = 1 + 1 + 1 + 12 + 2;

// One-sided p-value that the class's days are better than the rest's,
// or 1 when it cannot be, or the data are too thin to test.
double one_sided(const detail::Sums& in, const detail::Sums& rest, bool pairs, double t_floor) {
  if (pairs) {
    if (in.pair_days < 3 || rest.pair_days < 3) return 1;
    const double total = in.hits + rest.hits;
    const double share = in.spins / (in.spins + rest.spins);
    if (total <= 0 || share <= 0 || share >= 1) return 1;
    const double expected = total * share;
    if (in.hits <= expected) return 1;
    // Far from the edge of any threshold the exact tail is not needed.
    const double z = (in.hits - expected) / std::sqrt(expected * (1 - share));
    if (total >= 30 && z < 0.8) return 1;
    boost::math::binomial_distribution<> bin(total, share);
    return boost::math::cdf(boost::math::complement(bin, in.hits - 1));
  }
  if (in.value_days < 2 || rest.value_days < 3) return 1;
  const double m1 = in.x / in.value_days, m2 = rest.x / rest.value_days;
  if (m1 <= m2) return 1;
  const double s1 = in.sd(), s2 = rest.sd();
  const double v1 = s1 * s1 / in.value_days, v2 = s2 * s2 / rest.value_days;
  // Every day of each side alike, and the class better: nothing could be
  // plainer (and Welch's t would divide by nothing).
  if (v1 + v2 <= 0) return 0;
  const double t = (m1 - m2) / std::sqrt(v1 + v2);
  // t's tails are heavier than the normal's whatever its freedom: below
  // the normal's quantile of q the tail is above q, and no such class
  // could be kept.
  if (t < t_floor) return 1;
  const double df =
      (v1 + v2) * (v1 + v2) / (v1 * v1 / (in.value_days - 1) + v2 * v2 / (rest.value_days - 1));
  boost::math::students_t_distribution<> dist(df);
  return boost::math::cdf(boost::math::complement(dist, t));
}

struct Window {
  uint32_t from = 0, to = 0;  // to excluded
  double floor = 0;
  bool pairs = false;
};

Window window_of(const History& h, uint32_t day, const Options& opt) {
  Window w;
  w.to = std::min<uint32_t>(day, static_cast<uint32_t>(h.size()));
  w.from = w.to > static_cast<uint32_t>(opt.class_window) ? w.to - opt.class_window : 0;
  w.floor = detail::played_floor(h, day, opt.played_share);
  detail::Sums all;
  for (uint32_t d = w.from; d < w.to; ++d) all.add(h[d], w.floor);
  w.pairs = all.use_pairs();
  return w;
}

bool in_any(std::span<const KeptClass> kept, uint32_t d) {
  for (const KeptClass& k : kept)
    if (contains(k.cls, d)) return true;
  return false;
}

}  // namespace

const std::vector<DayClass>& all_classes() {
  static const std::vector<DayClass> all = [] {
    std::vector<DayClass> v;
    for (int d = 0; d < 10; ++d) v.push_back({Kind::ends, d, 0});
    v.push_back({Kind::day_11_22, 0, 0});
    for (int w = 0; w < 7; ++w) v.push_back({Kind::weekday, w, 0});
    for (int n = 2; n <= 14; ++n)
      if (n != 7)
        for (int p = 0; p < n; ++p) v.push_back({Kind::every, n, p});
    v.push_back({Kind::first_day, 0, 0});
    v.push_back({Kind::last_day, 0, 0});
    return v;
  }();
  return all;
}

bool contains(const DayClass& c, uint32_t day) {
  switch (c.kind) {
    case Kind::ends:
      return day_of_month(day) % 10 == c.n;
    case Kind::day_11_22:
      return day_of_month(day) == 11 || day_of_month(day) == 22;
    case Kind::weekday:
      return static_cast<int>((day + 6) % 7) == c.n;
    case Kind::every:
      return c.n > 0 && static_cast<int>(day % c.n) == c.phase;
    case Kind::first_day:
      return day_of_month(day) == 1;
    case Kind::last_day:
      return day < calendar().last.size() && calendar().last[day];
  }
  return false;
}

std::string class_name(const DayClass& c) {
  static const char* const week[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  char b[32];
  switch (c.kind) {
    case Kind::ends:
      std::snprintf(b, sizeof b, "ends-%d", c.n);
      return b;
    case Kind::day_11_22:
      return "day-11-22";
    case Kind::weekday:
      return std::string("weekday-") + week[c.n % 7];
    case Kind::every:
      std::snprintf(b, sizeof b, "every-%d-%d", c.n, c.phase);
      return b;
    case Kind::first_day:
      return "first-day";
    case Kind::last_day:
      return "last-day";
  }
  return {};
}

std::string class_label(const DayClass& c) {
  static const char* const week[] = {"月曜日", "火曜日", "水曜日", "木曜日",
                                     "金曜日", "土曜日", "日曜日"};
  char b[64];
  switch (c.kind) {
    case Kind::ends:
      std::snprintf(b, sizeof b, "%dのつく日", c.n);
      return b;
    case Kind::day_11_22:
      return "11日と22日";
    case Kind::weekday:
      return week[c.n % 7];
    case Kind::every:
      std::snprintf(b, sizeof b, "%d日ごと(%d番)", c.n, c.phase);
      return b;
    case Kind::first_day:
      return "月の初日";
    case Kind::last_day:
      return "月の末日";
  }
  return {};
}

namespace {

// One class tested on one machine, and its p-value.
struct ClassTest {
  double p;
  uint32_t machine;
  uint32_t class_index;
};

// Below this t no class can pass at false-discovery rate `fdr`.
double t_floor_of(double fdr) {
  return fdr > 0 && fdr < 1 ? boost::math::quantile(boost::math::normal_distribution<>(), 1 - fdr)
                            : 0;
}

// The sums of a machine's window over the days in none of its kept classes:
// of all those days, and of each class's.
struct FreeDaySums {
  detail::Sums all;
  std::vector<detail::Sums> by_class;
};

void add_free_days(const History& h, const Window& w, std::span<const KeptClass> kept,
                   FreeDaySums& sums) {
  std::fill(sums.by_class.begin(), sums.by_class.end(), detail::Sums{});
  sums.all = {};
  int day_classes[max_classes_of_day];
  for (uint32_t d = w.from; d < w.to; ++d) {
    const Day& x = h[d];
    if (!detail::pair_day(x) && x.odds <= 0) continue;
    if (in_any(kept, d)) continue;
    detail::Sums one;
    one.add(x, w.floor);
    sums.all.merge(one);
    const int count = classes_of(d, day_classes);
    for (int i = 0; i < count; ++i) sums.by_class[day_classes[i]].merge(one);
  }
}

// Whether the free days are too few for any class to be told from the rest.
bool too_few_days(const FreeDaySums& sums, bool pairs) {
  return (pairs ? sums.all.pair_days : sums.all.value_days) < 6;
}

// Tests each class the machine has not kept yet against its other free
// days, adding those within `fdr` to `passing`; returns how many it tested.
size_t test_classes(uint32_t machine, const FreeDaySums& sums, std::span<const KeptClass> kept,
                    bool pairs, double fdr, double t_floor, std::vector<ClassTest>& passing) {
  const std::vector<DayClass>& classes = all_classes();
  std::vector<char> taken(classes.size(), 0);
  for (const KeptClass& k : kept)
    taken[std::find(classes.begin(), classes.end(), k.cls) - classes.begin()] = 1;
  size_t tests = 0;
  for (size_t c = 0; c < classes.size(); ++c) {
    if (taken[c]) continue;
    detail::Sums rest = sums.all;
    rest.remove(sums.by_class[c]);
    ++tests;
    const double p = one_sided(sums.by_class[c], rest, pairs, t_floor);
    if (p <= fdr) passing.push_back({p, machine, static_cast<uint32_t>(c)});
  }
  return tests;
}

// Benjamini–Hochberg: sorts `passing` strongest first and returns the
// largest rank k whose p is within k q / m, m the tests made.
size_t discoveries(std::vector<ClassTest>& passing, size_t tests, double fdr) {
  std::sort(passing.begin(), passing.end(), [](const ClassTest& a, const ClassTest& b) {
    if (a.p != b.p) return a.p < b.p;
    if (a.machine != b.machine) return a.machine < b.machine;
    return a.class_index < b.class_index;
  });
  size_t found = 0;
  for (size_t i = 0; i < passing.size(); ++i)
    if (passing[i].p <= (i + 1) * fdr / tests) found = i + 1;
  return found;
}

// Each machine keeps its strongest of the first `found` discoveries;
// returns which machines gained a class.
std::vector<char> keep_strongest(std::span<const ClassTest> passing, size_t found,
                                 std::vector<std::vector<KeptClass>>& kept) {
  const std::vector<DayClass>& classes = all_classes();
  std::vector<char> gained(kept.size(), 0);
  for (size_t i = 0; i < found; ++i) {
    const ClassTest& t = passing[i];
    if (gained[t.machine]) continue;
    gained[t.machine] = 1;
    kept[t.machine].push_back({classes[t.class_index], {}, {}, t.p});
  }
  return gained;
}

Estimate estimate_of(const detail::Sums& s, bool pairs, double level) {
  return pairs ? detail::from_pairs(s.hits, s.spins, s.pair_days, level)
               : detail::from_values(s.value_days ? s.x / s.value_days : 0, s.sd(), s.value_days,
                                     s.value_days, level);
}

// Each kept class's estimate over its days of the window, and the rest's
// over the days in none of the machine's kept classes.
void estimate_kept(const History& h, const Window& w, std::vector<KeptClass>& kept, double level) {
  for (KeptClass& k : kept) {
    detail::Sums in_class, rest;
    for (uint32_t d = w.from; d < w.to; ++d) {
      if (contains(k.cls, d))
        in_class.add(h[d], w.floor);
      else if (!in_any(kept, d))
        rest.add(h[d], w.floor);
    }
    k.in = estimate_of(in_class, w.pairs, level);
    k.rest = estimate_of(rest, w.pairs, level);
  }
}

}  // namespace

std::vector<std::vector<KeptClass>> schedule_classes(std::span<const History> machines,
                                                     uint32_t day, const Options& opt) {
  const double t_floor = t_floor_of(opt.fdr);
  std::vector<Window> windows(machines.size());
  for (size_t m = 0; m < machines.size(); ++m) windows[m] = window_of(machines[m], day, opt);
  std::vector<std::vector<KeptClass>> kept(machines.size());
  std::vector<char> searching(machines.size(), 1);
  std::vector<ClassTest> passing;
  FreeDaySums sums{{}, std::vector<detail::Sums>(all_classes().size())};
  // Round by round, each a Benjamini–Hochberg family of its own: the first
  // tests every class against the rest; each later one tests, on the
  // machines that kept a class in the round before, every other class with
  // the kept classes' days set aside. A class overlapping a real one then
  // never passes on its borrowed days, and the many real classes of the
  // first round cannot relax the cut-off that a weaker class must meet.
  for (bool any = true; any;) {
    passing.clear();
    size_t tests = 0;
    for (size_t m = 0; m < machines.size(); ++m) {
      if (!searching[m]) continue;
      add_free_days(machines[m], windows[m], kept[m], sums);
      if (too_few_days(sums, windows[m].pairs)) {
        searching[m] = 0;
        continue;
      }
      tests += test_classes(static_cast<uint32_t>(m), sums, kept[m], windows[m].pairs, opt.fdr,
                            t_floor, passing);
    }
    const size_t found = discoveries(passing, tests, opt.fdr);
    const std::vector<char> gained = keep_strongest(passing, found, kept);
    any = found > 0;
    for (size_t m = 0; m < machines.size(); ++m) searching[m] &= gained[m];
  }
  for (size_t m = 0; m < machines.size(); ++m)
    estimate_kept(machines[m], windows[m], kept[m], opt.level);
  return kept;
}

}  // namespace stats
