// The forecast report: heading, the BEST15 table with a reliability per
// row, and the forecast row with the recent pattern and the forecast value.
#pragma once
#include <cstdint>
#include <string>

#include "forecast/outcome.h"
#include "forecast/search.h"

namespace forecast {

/// The report's Shift-JIS bytes for the machine named `name` (22 bytes and
/// a terminator), from the search result `s` (only its first 15 candidates
/// are read). `ld` is the forecast day as an absolute day count, `col` the
/// machine's values through the data file's last day.
std::string report(const Search& s, const char* name, int32_t ld, Column col);

/// Appends the reliability `per`, in percent, as the report writes it: one
/// decimal right-aligned to five bytes, then '%' (" 80.1%", "100.0%").
void put_reliability(std::string& r, float per);

}  // namespace forecast
