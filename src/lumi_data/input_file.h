// An input file read to its end, whatever it is: a regular file, a pipe
// (`<(…)`, /dev/stdin) or standard input itself ("-").
#pragma once
#include <cstddef>
#include <string>

#include "platform/status.h"

namespace lumi_data {

/// More than any export of a whole data file: beyond this an input is no
/// file of values (an endless device, a wrong name) and is not read on.
inline constexpr size_t kMaxInput = size_t{512} << 20;

/// All of `path` ("-": standard input) into `bytes`, up to kMaxInput.
platform::Status read_input(const std::string& path, std::string& bytes);

}  // namespace lumi_data
