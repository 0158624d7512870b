// Every machine's report at once: worked out on several threads, handed
// on one at a time in machine order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "forecast/column_cache.h"

namespace forecast {

/// The number of threads to work on every machine with: one per core
/// this process may run on, at most eight.
unsigned machine_threads();

/// What `each_report` hands on for machine `m`: its report, or nullptr
/// when the machine has no name or its search found no candidate. True to
/// go on with the next machine.
using Take = std::function<bool(int m, const std::string* report)>;

/// The forecast of every machine 0 .. 65 for the day after day `last_day`
/// (`forecast_day` as an absolute day count) over `period` positions, from
/// `h` (loaded) and the machines' `names`, with history up to `today`:
/// worked out on `threads` threads, and on the calling thread for a
/// machine no thread has come to when its turn comes, and handed to `take`
/// on the calling thread in machine order, until it returns false.
/// The reports are exactly those one machine at a time gives. What a
/// thread throws is thrown here, when that machine's turn comes.
void each_report(const History& h, const store::Names& names, uint32_t last_day, int16_t period,
                 int32_t forecast_day, uint32_t today, unsigned threads, const Take& take);

}  // namespace forecast
