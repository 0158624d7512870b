// Start-up and the main menu.
#pragma once
#include "store/datafile.h"
#include "store/program_files.h"

namespace shell {

/// The whole program: start-up, then the main menu until the user quits.
/// Returns the exit status.
int run(int argc, char** argv);

/// The main menu over `data` (open, names loaded) until the player
/// quits: every choice, with today renewed from `data`'s clock before
/// each, on the console platform::console() gives (a test installs its
/// own with platform::set_console). Ends by platform::Exit (the status to exit with), as every way
/// out of the menu does. Keeps nothing of the run once it is over, so a
/// test may run it many times in one process over its own data files.
/// `page_feed` is "/L".
[[noreturn]] void run_menu(store::DataFile& data, const store::ProgramFiles& files, bool page_feed);

}  // namespace shell
