#include "reference/browser.h"

namespace reference {

void browser(std::string&) {}

}  // namespace reference
