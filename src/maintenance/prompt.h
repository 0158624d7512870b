// What the maintenance dialogs share: the machine prompt, the safety copies.
#pragma once

namespace maintenance {

/// Shows the machine list and `prompt`, and reads a machine number until
/// one in 0..65 is typed. -1 for an empty answer (leave the dialog).
int ask_machine(const char* prompt);

/// Before a value or a name is stored: the run's first change gets a
/// safety copy of the data file first. One that cannot be made is said,
/// once, and the change is stored all the same.
void before_change();

/// Before an initialisation: a safety copy every time. False, after a
/// message, when none could be made: the initialisation must not start.
bool copy_before_initialise();

/// Ends the run (status 1) once the data file is no longer where it was
/// opened: nothing more can be stored.
void end_if_lost();

}  // namespace maintenance
