// The honest forecast: each machine's odds with an interval, whether they
// changed lately, which days of a schedule repeat, the outlook for one day
// and a ranking that tells a real difference from noise.
//
// Odds are spoken of as N of 1/N throughout: a lower N is a better machine.
// Every interval is of the machine's true odds, never of one day's observed
// value, which varies far more. Nothing here prints; the texts are CP932.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stats/history.h"

namespace stats {

/// What an estimate rests on.
enum class Basis {
  none,    // no day to rest on
  pairs,   // pooled big hits over pooled spins (Jeffreys interval)
  values,  // the mean of 1/N over the days really played (t interval)
};

/// An estimate of a machine's true odds over some days, with what is
/// needed to draw its interval at any level (the ranking's groups want
/// wider ones than 90 %).
struct Estimate {
  Basis basis = Basis::none;
  double odds = 0;           // N; 0 when basis is none
  double low = 0, high = 0;  // the 90 % interval of N (high may be +inf)
  int32_t days = 0;          // days it rests on
  bool approximate = false;  // from values over a long window
  // pairs: pooled (or, recency-weighted, effective) hits and spins
  double hits = 0, spins = 0;
  // values: mean and standard deviation of 1/N, and the (effective) count
  double mean = 0, sd = 0, n = 0;
  bool valid() const { return basis != Basis::none; }
};

/// The interval of N of `e` at confidence `level` (two-sided): {low, high}.
struct Interval {
  double low = 0, high = 0;
};
Interval interval(const Estimate& e, double level);

/// The direction of a difference, as a player reads it.
enum class Direction {
  none,  // 偶然の範囲: within what chance makes
  up,    // 上向き: the odds got better (N smaller)
  down,  // 下向き: the odds got worse (N larger)
};

/// Whether the last days differ from the days before them.
struct Change {
  bool tested = false;  // enough days on both sides to say anything
  Direction direction = Direction::none;
  double before = 0, recent = 0;  // N over each side
  double ratio = 1;               // recent / before
  double p_value = 1;             // two-sided
  Basis basis = Basis::none;
};

/// The days a parlour may use for a schedule. Day numbers count from
/// 1995-01-01 (day 0).
struct DayClass {
  enum class Kind { ends, day_11_22, weekday, every, first_day, last_day };
  Kind kind = Kind::ends;
  int n = 0;      // ends: the last digit; weekday: 0 = Monday .. 6 = Sunday; every: N
  int phase = 0;  // every: day number modulo N
  bool operator==(const DayClass&) const = default;
};

/// Every class tested: ends-0..9, day-11-22, the weekdays, every-N-P for
/// N = 2..14 except 7 at every phase, first-day and last-day.
const std::vector<DayClass>& all_classes();
/// Whether day number `day` is in class `c`.
bool contains(const DayClass& c, uint32_t day);
/// The CSV name: ends-7, day-11-22, weekday-mon, every-11-3, first-day, last-day.
std::string class_name(const DayClass& c);
/// The name a player reads (CP932): 「7のつく日」「月曜日」「11日ごと」...
std::string class_label(const DayClass& c);

/// A class kept for one machine: better than the machine's other days
/// beyond chance, after the false discoveries are controlled.
struct KeptClass {
  DayClass cls;
  Estimate in;         // the class's days
  Estimate rest;       // the other days of the same window
  double p_value = 1;  // one-sided
};

/// The outlook for one day.
struct DayOutlook {
  uint32_t day = 0;
  Estimate estimate;                 // odds, interval, what it rests on
  std::optional<DayClass> by_class;  // the kept class the day falls in
  int half_life = 0;                 // recency weighting: days; 0 for none (all equal)
  bool latest_missing = false;       // the day before has no entry yet
};

/// How the engine works; the defaults are the ones lumi-data uses.
struct Options {
  int window = 30;              // days of the recent estimate
  double level = 0.90;          // of every interval shown
  int change_recent = 7;        // the last days of the change test ...
  int change_before = 30;       // ... against the days before them
  double change_alpha = 0.05;   // false-alarm rate of the change test
  double fdr = 0.10;            // Benjamini–Hochberg's q over machines × classes
  int class_window = 365;       // days the classes are tested over
  int tuning_days = 365;        // days the half-life is chosen over
  double ranking_level = 0.90;  // simultaneous, Bonferroni over the ranked machines
  /// A value below this share of the machine's median is a barely played day:
  /// a half leaves the mean of 1/N within a few tenths of a per cent on
  /// simulated parlours, a third 1.5 % too good at 1/319.7.
  double played_share = 0.5;
};

/// The half-lives the recency weighting chooses from; 0 is none.
inline constexpr int half_lives[] = {3, 7, 14, 30, 60, 120, 365, 0};

/// The estimate over days from..to (both included) of `h`, days past its
/// end counting as none. Pairs when most played days of the window have
/// them, else values.
Estimate estimate(const History& h, uint32_t from, uint32_t to, const Options& opt = {});

/// Whether `e` differs from the nominal odds N beyond chance (two-sided, at
/// 1 - opt.level): up when better than nominal.
Direction versus_nominal(const Estimate& e, double nominal, const Options& opt = {});

/// The last opt.change_recent days before `day` against the
/// opt.change_before days before them: the exact conditional binomial test
/// with pairs, Mann–Whitney on 1/N with values.
Change change(const History& h, uint32_t day, const Options& opt = {});

/// For every machine, the classes kept over the opt.class_window days
/// before `day`, strongest first. Benjamini–Hochberg runs over all
/// machines × classes together, so all machines come at once; each further
/// class of a machine is found in a round of its own, with the days of the
/// classes kept before set aside.
std::vector<std::vector<KeptClass>> schedule_classes(std::span<const History> machines,
                                                     uint32_t day, const Options& opt = {});

/// The outlook of `h` for `day` from the days before it: the estimate of
/// the first kept class the day falls in, else a recency-weighted one over
/// the days in no kept class, its half-life the one that did best over the
/// opt.tuning_days before.
DayOutlook outlook_for(const History& h, uint32_t day, std::span<const KeptClass> kept,
                       const Options& opt = {});

/// The groups of a ranking: outlooks in rank order (best first) get 1 for
/// the leader and every machine whose simultaneous interval (Bonferroni
/// over the valid ones, family level opt.ranking_level) overlaps its own,
/// then 2 for the next machine left and those overlapping it, and so on.
/// 0 for an outlook without an estimate.
std::vector<int> ranking_groups(std::span<const Estimate> ranked, const Options& opt = {});

/// Everything said of one machine for one day.
struct MachineOutlook {
  Estimate recent;  // the opt.window days before the day
  Estimate whole;   // every day before it
  std::optional<double> nominal;
  Direction recent_vs_nominal = Direction::none, whole_vs_nominal = Direction::none;
  Change change;
  std::vector<KeptClass> classes;
  DayOutlook outlook;
  int group = 0;  // 0: no estimate
};

/// The outlook of every machine for `day` from the days before it.
/// `nominal` is empty or has one entry per machine (0 or less: none).
struct ParlourOutlook {
  uint32_t day = 0;
  std::vector<MachineOutlook> machines;  // in the order given
  std::vector<size_t> order;             // indices into machines, best outlook first
};
ParlourOutlook parlour_outlook(std::span<const History> machines, std::span<const double> nominal,
                               uint32_t day, const Options& opt = {});

}  // namespace stats
