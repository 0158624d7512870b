// Menu choices 1, 2 and 3: machine initialisation, naming, daily data entry.
#pragma once
#include "dialog_kit/session.h"

namespace maintenance {

/// Menu choice 1: clears a machine's whole history and its name.
void initialise_dialog(dialog_kit::Session& session);
/// Menu choice 2: registers a machine's name.
void naming_dialog(dialog_kit::Session& session);
/// Menu choice 3: the day-by-day entry of odds values.
void entry_dialog(dialog_kit::Session& session);

}  // namespace maintenance
