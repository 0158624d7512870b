// Import of the previous version's data file "LUMI10.DAT".
#pragma once
#include <string>

namespace store {

/// When the old file `old_name` opens, announces the import
/// and fills `content` (the bytes of a fresh data file) from it: its day
/// records and names. False, with nothing printed, when there is no old file.
bool import_old(const std::string& old_name, std::string& content);

}  // namespace store
