// What `lumi --help` and `lumi --version` print, in place of a run.
#pragma once
#include <optional>
#include <string>

namespace shell {

/// The text asked for by "--help" or "--version" among the arguments (the
/// first of them wins), as Shift-JIS; nothing when neither is there, and
/// the program runs as ever. `program_path` names the folder the files lie
/// in; empty when it is not known.
std::optional<std::string> info_asked(int argc, char** argv, const std::string& program_path);

}  // namespace shell
