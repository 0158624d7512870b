// Menu choice 5: the forecast dialog and the result viewer.
#pragma once
#include <cstdint>
#include <string>

#include "forecast/history.h"

namespace forecast {

// The forecast's state: the result viewer's own answer buffer, which also
// holds the machine report file's extension.
extern char tmp[51];

/// Asks machine, forecast day and outlook period and shows the forecast.
/// `path` is the program path, rewritten in place into report file names.
void dialog(std::string& path);

/// One machine's forecast for the day after day `i` (`l` as an absolute day
/// count) over `k` positions, from the histories in `h`. Output mode `j`: 0
/// the result viewer on the console, 1 the printer, 2 appended to the
/// all-machines report file. Returns 1 when the viewer moved to another
/// machine (already in `*num`), -1 when output mode 1 or 2 could not write
/// the report (the sink has said why), otherwise 0.
int16_t yosou(uint32_t i, int16_t j, int16_t k, int32_t l, int16_t* num, std::string& str,
              History& h);

}  // namespace forecast
