// Drives the built lumi-data beside lumi in a sandbox, as a player would.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace lumitest {

/// Puts a copy of lumi-data beside lumi in `sb` (once).
void add_lumi_data(Sandbox& sb);

/// Runs lumi-data with `args` at the local time `when` in a UTF-8 locale;
/// the result's `out` and `err` are what it wrote there (UTF-8).
Result run_data(Sandbox& sb, const std::vector<std::string>& args, const char* when = kToday,
                const std::vector<std::string>& env = {});
/// The same with `input` on standard input.
Result run_data_input(Sandbox& sb, const std::vector<std::string>& args, std::string_view input,
                      const char* when = kToday);
/// Starts lumi-data without waiting for it.
std::unique_ptr<Proc> start_data(Sandbox& sb, const std::vector<std::string>& args,
                                 const char* when = kToday);

/// True when `text` (UTF-8, as lumi-data writes to a UTF-8 terminal)
/// holds `utf8_part`.
inline bool has(const std::string& text, const std::string& utf8_part) {
  return text.find(utf8_part) != std::string::npos;
}

/// The names of the entries in a folder, sorted.
std::vector<std::string> entries(const std::string& dir);

}  // namespace lumitest
