// The last words of a run that cannot go on: said on standard error, after
// the terminal has been put back.
#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace platform {

/// Shift-JIS text to standard error, converted for the console.
void report_fatal(std::string_view sjis);

/// What to tell the user about an exception nobody handled (Shift-JIS).
std::string failure_text(std::exception_ptr e);

/// Makes std::terminate, the way out of an exception that escaped every
/// handler, put the terminal back, say why on standard error and end with
/// status 1 instead of aborting.
void end_quietly_on_terminate();

}  // namespace platform
