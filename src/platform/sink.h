// Report sinks: the console "CON", the printer "PRN" (rendered by
// lumi-print beside the program, through CUPS' lp)
// and report files, each opened for one whole report.
#pragma once
#include <string>
#include <string_view>

namespace platform {

/// Writes one whole report of Shift-JIS bytes to the sink `name`, opened
/// with `mode` ("w" replaces a file, "a" appends). A report file gets the
/// whole report or nothing: a replaced one is written under a temporary
/// name beside it (`name` + ".tmp-" + six letters or digits, left behind
/// only by a run killed meanwhile) and renamed into place, and an append
/// that fails is cut
/// back to the length the file had. A symbolic link, anything but a regular
/// file and the data file itself are refused. A sink that cannot be opened
/// or written gets a clear message on the console and the program goes on;
/// false then. With `page_feed` ("/L") a report sent to the printer ends
/// its page with a form feed.
[[nodiscard]] bool emit(const std::string& name, const char* mode, std::string_view sjis,
                        bool page_feed = false);

/// Names the data file (as the store opened it), so that no report is ever
/// written into it under another name (a hard link, say).
void protect_file(const std::string& path);

}  // namespace platform
