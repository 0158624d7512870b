/*
 * Trims one typed line, converts it to CP932 and measures the result; `name` is assigned on
 * success alone, so the caller's string is untouched by a blank, refused or too long line.
 */
#include "maintenance/name_line.h"

#include <vector>

#include "platform/encoding.h"
#include "store/layout.h"

namespace maintenance {

NameLine name_from_line(std::string_view typed, std::string& name) {
  if (typed.ends_with('\r')) typed.remove_suffix(1);
  size_t b = typed.find_first_not_of(" \t");
  if (b == std::string_view::npos) return NameLine::blank;
  size_t e = typed.find_last_not_of(" \t");
  typed = typed.substr(b, e + 1 - b);
  std::vector<platform::TypedChar> chars;
  if (!platform::console_to_cp932(typed, chars)) return NameLine::refused;
  std::string cp932;
  for (const platform::TypedChar& ch : chars) cp932 += ch.cp932;
  // Bytes are counted, not characters: eleven two-byte characters make 22 and pass, a twelfth
  // makes 24.
  if (cp932.size() > static_cast<size_t>(store::name_len)) return NameLine::too_long;
  name = std::move(cp932);
  return NameLine::ok;
}

}  // namespace maintenance
