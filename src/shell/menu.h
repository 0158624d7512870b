// Start-up and the main menu.
#pragma once

namespace shell {

/// The whole program: start-up, then the main menu until the user quits.
/// Returns the exit status.
int run(int argc, char** argv);

}  // namespace shell
