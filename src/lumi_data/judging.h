// The backtest: for every day that has a value, the forecast the menu
// would have shown the evening before, set against what came, and against
// three plain guesses (the baselines) that need no pattern search.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forecast/outcome.h"
#include "forecast/search.h"
#include "stats/history.h"

namespace lumi_data {

/// A value, for the backtest: an entered odds value N > 0. Holidays, days
/// without an entry and the damaged values below -1 are none.
inline bool is_value(int16_t v) { return v > 0; }

/// One machine's history made ready for forecasts of many days: its
/// entries with the holidays taken out, taken once.
class Replay {
 public:
  /// `col` holds machine values for days 0 .. total-1; `k` the outlook period.
  Replay(forecast::Column col, int16_t k);

  /// The forecast for day `d` as the forecast menu shows it on the evening
  /// of day d - 1: today = d - 1, forecast day d, outlook period k, and
  /// every day from d on without an entry. `cmp` gets the recent pattern.
  forecast::Outcome forecast(uint32_t d, int16_t* cmp) const;

  int16_t k() const { return k_; }
  forecast::Column column() const { return col_; }

 private:
  // The outcome from the sort itself, for the candidates among the first
  // n windows with scores `s`.
  forecast::Outcome sorted(const int16_t* s, size_t n) const;

  forecast::Column col_;
  int16_t k_;
  int16_t limit_;  // the largest score of a reliable row
  std::vector<int16_t> w_;
  std::vector<uint32_t> at_;  // the day of each entry of w_
};

/// The three baselines, in the order they are reported.
enum Baseline { latest, recent, median, baselines };

/// A baseline's name as the tables show it (CP932).
const char* baseline_name(int b);

/// The outlook of a machine for a day as it stood on the evening before:
/// the expected N, the 90 % interval of the true odds, and the group of
/// the ranking of that day.
struct OutlookPoint {
  double odds = 0, low = 0, high = 0;
  int group = 0;
};

/// One machine's forecast of one day, and what came.
struct Trial {
  uint32_t day = 0;
  int16_t actual = 0;  // the day's value N
  forecast::Outcome forecast;
  /// The baselines: the latest value before the day; the mean of the
  /// entered values in the recent pattern; the median of every value
  /// before the day. None when there is nothing to take them from.
  std::optional<double> base[baselines];
  std::optional<OutlookPoint> outlook;
};

/// Absolute errors over a set of days.
struct Errors {
  int32_t days = 0;
  double mean = 0, median = 0;
};

struct Summary {
  int32_t tested = 0;   // days with a value in the range
  int32_t covered = 0;  // of them, days with a forecast value
  Errors forecast;      // on the covered days
  /// Each baseline on the covered days on which it has a value (all of
  /// them, unless a pattern held no entered value or a machine's first
  /// value came with a forecast).
  Errors base[baselines];
  /// Of those days, the ones on which the forecast was strictly closer,
  /// and those on which both were as close (a tie is no failure).
  int32_t closer[baselines] = {};
  int32_t ties[baselines] = {};

  int32_t outlook_covered = 0;  // days with an outlook
  Errors outlook;               // on those days
  /// The outlook against each baseline on the days both have a value.
  int32_t outlook_closer[baselines] = {};
  int32_t outlook_ties[baselines] = {};
  int32_t outlook_days[baselines] = {};
  /// The outlook against the pattern forecast on the days both have one:
  /// closer, as close, farther.
  int32_t versus_forecast[3] = {};
};

/// How well each day's first-ranked machine did: over the days on which
/// it has a value, its values against those of the day's average machine
/// (both as the odds of their mean 1/N). Machines tied for first share it.
struct Pick {
  int32_t days = 0;
  double first = 0, average = 0;  // N
  int32_t better = 0;             // days the first did better than average
  int32_t same = 0;               // and as well
};

/// One machine to test.
struct Machine {
  int16_t number = 0;
  std::string name;  // as stored: 22 CP932 bytes
  forecast::Column col;
};

struct Options {
  uint32_t from = 0, to = 0;  // day numbers, both included
  int16_t k = 7;
  unsigned threads = 0;  // 0: every core
  /// The machines' histories with spins and hits where kept, in the order
  /// of the machines; empty: their values alone.
  std::span<const stats::History> histories;
  bool outlook = true;  // the outlook beside the pattern forecast
  /// Called now and then from the calling thread with the forecasts done
  /// and the forecasts in all.
  std::function<void(size_t done, size_t all)> progress;
};

struct MachineResult {
  Machine machine;
  std::vector<Trial> trials;  // in order of day
  Summary summary;
};

struct Result {
  uint32_t from = 0, to = 0;
  int16_t k = 7;
  std::vector<MachineResult> machines;  // in the order given
  Summary overall;                      // every machine's days together
  Pick pick_outlook, pick_forecast;     // over the machines tested together
};

/// The backtest of `machines` over the days from..to that hold a value,
/// day 0 left out (no evening before it). A day up to day k has no start
/// day for a window, and so no forecast value.
Result backtest(std::span<const Machine> machines, const Options& opt);

/// The summary of a set of trials.
Summary summarize(std::span<const Trial> trials);

/// The tables of a backtest as CP932 text: one block per machine, then all
/// machines together.
std::string backtest_text(const Result& r);

/// One CSV row per machine and day with every recorded field, in UTF-8.
std::string backtest_csv(const Result& r);

}  // namespace lumi_data
