// Where the program file lies: its data and report files lie beside it.
#pragma once
#include <string>

namespace platform {

/// The program file's real full path: /proc/self/exe, or argv[0] made
/// absolute when that cannot be read.
std::string program_path(const char* argv0);

}  // namespace platform
