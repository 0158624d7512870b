// The forecast report: heading, the BEST15 table with a reliability per
// row, and the forecast row with the recent pattern and the forecast value.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "forecast/outcome.h"
#include "forecast/search.h"

namespace forecast {

/// The report's Shift-JIS bytes for machine `num`. `tmpfp` holds the sorted
/// candidates (only the first 15 are read), `max` how many there are, `cmp`
/// the `j` pattern values, `ld` the forecast day as an absolute day count,
/// `col` the machine's values through the data file's last day. `str` is
/// the sink the report is for: only the printer gets the "/L" form feed.
std::string report(const std::string& str, std::span<const str2> tmpfp, int16_t num, int16_t j,
                   int32_t max, const int16_t* cmp, int32_t ld, Column col);

/// Writes the report to the sink `str` ("CON", "PRN" or a file) opened with
/// `mode` ("w" or "a"). False, after the sink's message, when it could not.
bool disp(const std::string& str, const char* mode, std::span<const str2> tmpfp, int16_t num,
          int16_t j, int32_t max, const int16_t* cmp, int32_t ld, Column col);

}  // namespace forecast
