// What the maintenance dialogs do once the data file is gone.
#pragma once
#include "store/datafile.h"

namespace maintenance {

/// Ends the run (status 1) once the data file is no longer where it was
/// opened: nothing more can be stored.
void end_if_lost(const store::DataFile& data);

}  // namespace maintenance
