// The candidate sort: a quicksort with explicit stacks that finishes the
// left part of each partition before its right part. It is not stable, and
// the order it leaves equal scores in is part of the forecast, so its steps
// are kept exactly.
#pragma once
#include <cstdint>
#include <vector>

#include "forecast/search.h"

namespace forecast {

/// Exchanges records i and j.
void swap(std::vector<str2>& fp, int32_t i, int32_t j);

/// Puts the first `max` records of `fp` in ascending order of `sub`.
/// With `keep`, stops as soon as records 0 .. keep-1 are final: they are
/// then exactly what the full sort leaves there, and the rest is some
/// permutation of the others.
void quicksort(std::vector<str2>& fp, uint32_t max, int32_t keep = INT32_MAX);

/// The candidates of windows 0 .. n-1 in order of start day, those whose
/// following value `f[p]` is known (not no entry), with scores `sc` and
/// start days `at`: sorted as far as the report reads them. `out` gets
/// the first min(max, 15) records, exactly what quicksort with an early
/// stop leaves there. Returns max, the number of candidates. `n` is at
/// most the data file's number of days.
int32_t sort_best(const int16_t* sc, const int16_t* f, const uint32_t* at, size_t n,
                  std::vector<str2>& out);

}  // namespace forecast
