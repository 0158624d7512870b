// What the backtest, rank and report commands share: the machines to
// judge, taken out of the data file.
#pragma once
#include <string>
#include <vector>

#include "lumi_data/backtest.h"
#include "lumi_data/dates.h"
#include "store/image.h"

namespace lumi_data {

/// The named machines of `set` with all their values.
struct Judged {
  std::vector<std::vector<int16_t>> cols;
  std::vector<Machine> machines;
};
Judged judged(const store::Image& img, const MachineSet& set);

/// The outlook period when none is given.
inline constexpr int16_t default_k = 7;

}  // namespace lumi_data
