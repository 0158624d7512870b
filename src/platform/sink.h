// Report sinks: the console "CON", the printer "PRN" (rendered by
// lumi-print beside the program, through CUPS' lp)
// and report files, each opened for one whole report.
#pragma once
#include <string>
#include <string_view>

namespace platform {

/// Writes one whole report of Shift-JIS bytes to the sink `name`, opened
/// with `mode` ("w" replaces a file, "a" appends). A sink that cannot be
/// opened or written gets a clear message on the console and the program
/// goes on; false then.
bool emit(const std::string& name, const char* mode, std::string_view sjis);

}  // namespace platform
