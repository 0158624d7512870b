// Menu choice 4: the history browser.
#pragma once
#include <string>

namespace reference {

/// Lists a machine's days twenty at a time. `path` is the program path,
/// rewritten in place into the machine report file's name when filing.
void browser(std::string& path);

}  // namespace reference
