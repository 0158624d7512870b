// The dialogs' side of failures as values: they show what they get.
#pragma once
#include "platform/status.h"

namespace dialog_kit {

/// True for success; otherwise shows the failure's message on the console,
/// with its line end, and returns false.
bool shown_ok(const platform::Status& s);

}  // namespace dialog_kit
