// Command-line options that several commands share: a range of days and a
// list of machines.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "lumi_data/dates.h"

namespace lumi_data {

/// Checks a date option (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD).
CLI::Validator date_validator();
/// Checks a machine list option ("1,3,10-12").
CLI::Validator machines_validator();

/// Adds --k, the outlook period of the pattern forecast (1..7), to `sub`.
void add_outlook_period(CLI::App* sub, int& k);

/// --from, --to and --machines as typed.
struct Selection {
  std::string from, to, machines;

  /// Adds the three options to `sub`, saying what the defaults are.
  void add_to(CLI::App* sub, const std::string& from_default, const std::string& to_default);
  /// The first day: --from, or `fallback`; at least day 0.
  int32_t first(int32_t fallback) const;
  /// The last day: --to, or `fallback`; at most the calendar's last day.
  int32_t last(int32_t fallback) const;
  /// --machines, or every machine.
  MachineSet set() const;
};

}  // namespace lumi_data
