// What the maintenance dialogs share: the machine prompt.
#pragma once

namespace maintenance {

/// Shows the machine list and `prompt`, and reads a machine number until
/// one in 0..65 is typed. -1 for an empty answer (leave the dialog).
int ask_machine(const char* prompt);

/// Ends the run (status 1) once the data file is no longer where it was
/// opened: nothing more can be stored.
void end_if_lost();

}  // namespace maintenance
