#include "lumi_data/csv_out.h"

#include <strings.h>

#include <string>

namespace lumi_data {

void append_field(std::string& line, std::string_view f) {
  bool quote = f.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!f.empty() && (f.front() == ' ' || f.back() == ' '));
  if (!quote) {
    line += f;
    return;
  }
  line += '"';
  for (char c : f) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::optional<Encoding> parse_encoding(std::string_view name) {
  std::string n(name);
  if (strcasecmp(n.c_str(), "utf-8") == 0 || strcasecmp(n.c_str(), "utf8") == 0)
    return Encoding::utf8;
  if (strcasecmp(n.c_str(), "utf-8-bom") == 0 || strcasecmp(n.c_str(), "utf8-bom") == 0)
    return Encoding::utf8_bom;
  if (strcasecmp(n.c_str(), "cp932") == 0 || strcasecmp(n.c_str(), "shift_jis") == 0 ||
      strcasecmp(n.c_str(), "sjis") == 0)
    return Encoding::cp932;
  return std::nullopt;
}

}  // namespace lumi_data
