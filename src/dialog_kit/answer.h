// The answer buffer the main menu and its dialogs share: one typed answer
// at a time, and the stale bytes a field leaves behind its terminator.
#pragma once
#include <cstddef>

namespace dialog_kit {

/// Room for the longest answer and its terminator.
inline constexpr size_t answer_size = 51;

extern char tmp[answer_size];

}  // namespace dialog_kit
