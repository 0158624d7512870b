// Import of the previous version's data file "LUMI10.DAT".
#pragma once
#include <string>

#include "store/datafile.h"

namespace store {

/// When the old file `old_name` opens, announces the import through
/// `notice` and fills `content` (the bytes of a fresh data file) from it:
/// its day records and names. Success too when there is no old file; a
/// failure when it is there but could not be opened or read whole (what
/// was read is taken all the same).
Status import_old(const std::string& old_name, std::string& content, const Notice& notice);

}  // namespace store
