// Dates and machine lists as the player types them on the command line
// and in CSV files.
#pragma once
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "store/datafile.h"

namespace lumi_data {

/// The day number of a real calendar date written YYYY-MM-DD, YYYY/MM/DD
/// (month and day also of one digit, as spreadsheets write them) or
/// YYYYMMDD. Negative before 1995-01-01, and past the calendar's last day
/// for later dates; nullopt for anything that is no real date.
std::optional<int32_t> parse_date(std::string_view text);

using MachineSet = std::bitset<store::machines>;

/// Machine numbers and ranges separated by commas: "1,3,10-12".
std::optional<MachineSet> parse_machines(std::string_view text);

/// A whole decimal number of at most `digits` digits, no sign.
std::optional<int64_t> parse_number(std::string_view text, size_t digits = 9);

}  // namespace lumi_data
