// One machine's history made ready for outlooks of many days, as the
// backtest asks for them: the half-life the recency weighting would choose
// on each day is found in one pass over the history.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "stats/history.h"
#include "stats/outlook.h"

namespace stats {

class OutlookModel {
 public:
  /// Ready for the outlooks of days first..last (both included) of `h`,
  /// which must outlive the model.
  OutlookModel(const History& h, uint32_t first, uint32_t last, const Options& opt = {});

  /// The half-life chosen for `day` (0: none), for pairs or for values.
  int half_life(uint32_t day, bool pairs) const;

  /// The outlook for `day` in first..last from the days before it.
  DayOutlook outlook(uint32_t day, std::span<const KeptClass> kept) const;

 private:
  const History& h_;
  uint32_t first_, last_;
  Options opt_;
  std::vector<uint8_t> choice_[2];  // index into half_lives, per day from first_
};

/// The recency-weighted estimate over the days before `day` in none of
/// `kept`, with half-life `half_life` days (0: all days weigh the same).
Estimate weighted(const History& h, uint32_t day, int half_life, bool pairs,
                  std::span<const KeptClass> kept, const Options& opt = {});

/// Whether the outlook of `h` for `day` rests on pairs: they are most of
/// the played days of the opt.class_window days before.
bool pairs_lately(const History& h, uint32_t day, const Options& opt = {});

/// Orders p.machines by their outlook (best first, those without one last)
/// into p.order, and gives each its group.
void assign_groups(ParlourOutlook& p, const Options& opt = {});

}  // namespace stats
