// Menu choices 1, 2 and 3: machine initialisation, naming, daily data entry.
#pragma once

namespace maintenance {

/// Menu choice 1: clears a machine's whole history and its name.
void initialise_dialog();
/// Menu choice 2: registers a machine's name.
void naming_dialog();
/// Menu choice 3: the day-by-day entry of odds values.
void entry_dialog();

}  // namespace maintenance
