// How many threads are worth starting, and what they need to start well.
#pragma once

namespace platform {

/// The number of processors this process may run on (taskset, a
/// container's limit), at least 1.
unsigned cores();

/// Call before starting threads that each take some megabytes of scratch:
/// gives the heap a thread makes with its first allocation room enough
/// at once. Otherwise it grows a page or a few at a time, and each growth
/// holds up every thread of the process that touches fresh memory.
void roomy_thread_heaps();

}  // namespace platform
