// The machines as the statistics engine reads them: each day's value from
// the data file and, where kept, its spins and hits.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "lumi_data/judging.h"
#include "platform/status.h"
#include "stats/history.h"

namespace lumi_data {

struct Histories {
  std::vector<stats::History> machines;  // one per machine given, in order
  std::vector<double> nominal;           // the same; 0 where none is given
};

/// The histories of `machines` (taken from the data file at `data_path`):
/// their values, with the spins and hits of the days whose kept pair still
/// agrees. A failure leaves the values alone in `out` and says why.
platform::Status load_histories(const std::string& data_path, std::span<const Machine> machines,
                                Histories& out);

/// The histories of `machines`' values alone.
Histories value_histories(std::span<const Machine> machines);

}  // namespace lumi_data
