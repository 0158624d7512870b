// Menu choice 5: the forecast dialog and the result viewer.
#pragma once
#include <string>

namespace forecast {

/// Asks machine, forecast day and outlook period and shows the forecast.
/// `path` is the program path, rewritten in place into report file names.
void dialog(std::string& path);

}  // namespace forecast
