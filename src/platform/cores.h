// How many threads are worth starting.
#pragma once

namespace platform {

/// The number of processors this process may run on (taskset, a
/// container's limit), at least 1.
unsigned cores();

}  // namespace platform
