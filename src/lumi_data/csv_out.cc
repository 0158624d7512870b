#include "lumi_data/csv_out.h"

#include <string>

namespace lumi_data {

bool formula_like(std::string_view text) {
  size_t i = text.find_first_not_of('\'');
  return i != std::string_view::npos &&
         std::string_view("=+-@\t\r").find(text[i]) != std::string_view::npos;
}

std::string_view unguarded(std::string_view cell) {
  // An apostrophe is added only before a cell that is formula-like, and
  // the cell stays formula-like with it: one is taken off exactly then.
  if (cell.starts_with('\'') && formula_like(cell)) cell.remove_prefix(1);
  return cell;
}

void append_field(std::string& line, std::string_view text) {
  std::string guarded;
  if (formula_like(text)) guarded = "'" + std::string(text);
  std::string_view f = guarded.empty() ? text : guarded;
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
  // Any case, with or without the hyphens, underscores and blanks that
  // the usual spellings differ by.
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_' && c != ' ') n += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (n == "utf8") return Encoding::utf8;
  if (n == "utf8bom" || n == "utf8sig") return Encoding::utf8_bom;
  for (const char* sjis : {"cp932", "shiftjis", "sjis", "windows31j", "ms932", "mskanji"})
    if (n == sjis) return Encoding::cp932;
  return std::nullopt;
}

}  // namespace lumi_data
