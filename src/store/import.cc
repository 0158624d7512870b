#include "store/import.h"

namespace store {

bool import_old(std::string&) { return false; }

}  // namespace store
