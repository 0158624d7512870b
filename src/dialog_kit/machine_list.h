// The machine list and the machine prompt the menu's dialogs share.
#pragma once

#include "dialog_kit/session.h"
#include "store/datafile.h"

namespace dialog_kit {

/// Rows of the machine list; its three columns hold 66 machines.
inline constexpr int list_rows = 22;

/// The machine list: 22 rows of three columns, machines running down them.
void show_machine_list(const store::Names& names);

/// Shows the machine list and `prompt`, and reads a machine number until
/// one in 0..65 is typed. -1 for an empty answer (leave the dialog).
int ask_machine(Session& session, const char* prompt);

}  // namespace dialog_kit
