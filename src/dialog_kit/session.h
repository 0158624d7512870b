// What the main menu and its dialogs work on through one run.
#pragma once
#include <cstddef>

#include "store/datafile.h"

namespace dialog_kit {

/// Room for the longest answer and its terminator.
inline constexpr size_t answer_size = 51;

/// The data file, and the answer buffer the menu and its dialogs share: one
/// typed answer at a time, and the stale bytes a field leaves behind its
/// terminator. The shell makes one per run.
struct Session {
  explicit Session(store::DataFile& file) : data(file) {}
  store::DataFile& data;
  char answer[answer_size] = {};
};

}  // namespace dialog_kit
