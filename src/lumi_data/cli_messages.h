// CLI11's own English texts for a bad command line, said in Japanese.
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace lumi_data {

/// What is wrong with the command line, in Japanese (Shift-JIS, no line
/// end), for an error CLI11 raised while parsing. A message of the
/// program's own validators (already Japanese) is kept as it is.
/// `leftover`: the arguments the parser could not place (a command name
/// it does not know, when it says a command is missing).
std::string japanese_parse_error(const CLI::Error& e, const std::vector<std::string>& leftover);

}  // namespace lumi_data
