/*
 * Converts day records between file bytes and DayRecord, machine by machine, and builds the
 * content of an empty data file.
 */
#include "store/layout.h"

#include <cstring>

namespace store {

void decode(const unsigned char* bytes, DayRecord& r) {
  for (int m = 0; m < machines; ++m) r.odds[m] = decode_odds(bytes + 2 * m);
}

void encode(const DayRecord& r, unsigned char* bytes) {
  for (int m = 0; m < machines; ++m) encode_odds(r.odds[m], bytes + 2 * m);
}

std::string fresh_content() {
  // Two 0xFF bytes decode to -1, no_entry, so only the names still need writing.
  std::string s(file_size, '\xFF');
  for (int m = 0; m < machines; ++m) memcpy(&s[name_offset(m)], unnamed, name_len);
  return s;
}

}  // namespace store
