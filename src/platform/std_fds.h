// Standard descriptors that are never a data file.
#pragma once

namespace platform {

/// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so no
/// file opened later can take its number and receive the program's
/// output (or be read as its input). Call before opening anything.
void open_std_fds();

}  // namespace platform
