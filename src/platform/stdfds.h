// The standard descriptors 0, 1 and 2, made safe before any file is opened.
#pragma once

namespace platform {

/// Opens /dev/null on each of standard input, output and error that is
/// closed, so the next file opened (the data file) can never take the place
/// of one: screen lines would be written into it, or its bytes read as keys.
/// Call first in main. False when a closed one could not be filled.
[[nodiscard]] bool fill_standard_descriptors();

}  // namespace platform
