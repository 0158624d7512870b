// lumi's own safety copies of the data file: the file as it was, kept in
// the backup folder beside it before a run first changes it and before
// every initialisation, so one wrong key never costs the player's history.
#pragma once
#include "platform/status.h"
#include "store/datafile.h"

namespace store {

/// A copy of the data file as it is now (backup folder, named by the local
/// date and time, compressed, kept as store/backup.h says); none when the
/// newest copy holds it already. Nothing to do for a file put in place by
/// attach (tests), which has no folder.
platform::Status copy_data_file(DataFile& data);

/// Before a change (a value, a name): the run's first change is preceded
/// by a copy, tried once; only that try can fail, so a failure is said
/// once and the change goes on. A run that changes nothing makes none.
platform::Status copy_before_first_change(DataFile& data);

}  // namespace store
