// Start-up, the main menu and the machine list.
#pragma once
#include <cstdint>
#include <string>

namespace shell {

// The shell's state for the run.
extern int16_t prt;           // 1 when "/L" asks for a form feed after each printed report
extern char tmp[51];          // the answer buffer the main menu's dialogs share
extern std::string progpath;  // the program path; rewritten in place into file names

/// The machine list: 22 rows of three columns, machines running down them.
void show();

/// The whole program: start-up, then the main menu until the user quits.
/// Returns the exit status.
int run(int argc, char** argv);

}  // namespace shell
