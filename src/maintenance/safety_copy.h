// The safety copies the maintenance dialogs make before they change the
// data file.
#pragma once
#include "store/datafile.h"

namespace maintenance {

/// Before a value or a name is stored: the run's first change gets a
/// safety copy of the data file first. One that cannot be made is said,
/// once, and the change is stored all the same.
void before_change(store::DataFile& data);

/// Before an initialisation: a safety copy every time. False, after a
/// message, when none could be made: the initialisation must not start.
bool copy_before_initialise(store::DataFile& data);

}  // namespace maintenance
