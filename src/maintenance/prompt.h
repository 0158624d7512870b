// What the maintenance dialogs share: the machine prompt and the report
// of a failed bulk transfer.
#pragma once
#include "platform/file.h"

namespace maintenance {

/// Shows the machine list and `prompt`, and reads a machine number until
/// one in 0..65 is typed. -1 for an empty answer (leave the dialog).
int ask_machine(const char* prompt);

/// The console message for a failed or short write of the data file.
void report_write(const platform::IoResult& r);
/// Syncs the data file; false after a message when that failed.
bool sync_file();

}  // namespace maintenance
