// The ranking: every machine's outlook for one day on one screen, best
// odds first, in groups whose differences are within what chance makes,
// with the pattern forecast beside it and how that fared lately.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lumi_data/judging.h"
#include "stats/outlook.h"

namespace lumi_data {

/// The days before the forecast day whose backtest goes beside it.
inline constexpr uint32_t recent_days = 90;

/// Why a machine has no forecast value.
enum class Reason {
  none,          // it has one
  no_data,       // no value at all before the day
  no_candidate,  // no window of its history has a known following value
  not_reliable,  // no row of the table is above the threshold
};

struct Ranked {
  Machine machine;
  forecast::Outcome forecast;
  Reason reason = Reason::none;
  int threshold = 0;              // the reliability a row must exceed
  Summary recent;                 // the backtest of the recent_days before the day
  stats::MachineOutlook outlook;  // its group in outlook.group
};

struct Ranking {
  uint32_t day = 0;  // the forecast day
  int16_t k = 7;
  /// In the outlook's order: with an outlook first, lowest N (the best
  /// odds) first, then machine number; the others after, in machine order.
  std::vector<Ranked> rows;
  stats::Options options;  // the outlook's
};

/// Each machine's outlook for `day` and its forecast as the forecast menu
/// shows it on the evening of the day before (nothing from `day` on
/// counts), and the forecast's backtest over the recent_days before `day`.
/// `histories` (spins and hits where kept) and `nominal` come in the order
/// of `machines`; empty: the values alone, no nominal odds.
Ranking rank(std::span<const Machine> machines, uint32_t day, int16_t k, unsigned threads = 0,
             std::span<const stats::History> histories = {}, std::span<const double> nominal = {});

/// The baseline with the lowest mean error in `s`, or -1 when none has a value.
int best_baseline(const Summary& s);

/// Why `x` has no forecast value, in words (CP932); empty when it has one.
std::string reason_text(const Ranked& x);

/// The ranking as a table, CP932 text.
std::string rank_text(const Ranking& r);

}  // namespace lumi_data
