#include "forecast/dialog.h"

namespace forecast {

void dialog(std::string&) {}

}  // namespace forecast
