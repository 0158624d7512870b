// Small text helpers of lumi-data's commands.
#pragma once
#include <cstdint>
#include <string>

namespace lumi_data {

/// YYYY-MM-DD of a day number.
std::string ymd(uint32_t day);
/// `s` padded with blanks to `width` bytes (never cut).
std::string pad(std::string s, size_t width);
/// `s` right-aligned in `width` bytes.
std::string rpad(std::string s, size_t width);

}  // namespace lumi_data
