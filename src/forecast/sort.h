// The candidate sort: a quicksort with explicit stacks that finishes the
// left part of each partition before its right part. It is not stable, and
// the order it leaves equal scores in is part of the forecast, so its steps
// are kept exactly.
#pragma once
#include <cstdint>
#include <vector>

#include "forecast/search.h"

namespace forecast {

/// The candidates of windows 0 .. n-1 in order of start day, those whose
/// following value `following[p]` is known (not no entry), with scores
/// `scores` and start days `starts`: sorted as far as the report reads
/// them. `out` gets the first min(count, 15) candidates, exactly what the
/// whole sort leaves there. Returns count, the number of candidates. `n`
/// is at most the data file's number of days.
int32_t sort_best(const int16_t* scores, const int16_t* following, const uint32_t* starts, size_t n,
                  std::vector<Candidate>& out);

}  // namespace forecast
