// The forecast report: heading, the BEST15 table with a reliability per
// row, and the forecast row with the recent pattern and the forecast value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "forecast/outcome.h"
#include "forecast/search.h"

namespace forecast {

/// The report's Shift-JIS bytes for the machine named `name` (22 bytes as
/// stored), from the search result `s` (only its first 15 candidates are
/// read). `forecast_day` is the forecast day as an absolute day count,
/// `col` the machine's values through the data file's last day.
std::string report(const Search& s, std::string_view name, int32_t forecast_day, Column col);

/// Appends the reliability `percent` as the report writes it: one decimal
/// right-aligned to five bytes, then '%' (" 80.1%", "100.0%").
void put_reliability(std::string& r, float percent);

}  // namespace forecast
