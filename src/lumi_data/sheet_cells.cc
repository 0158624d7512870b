/*
 * Turns a cell's text into plain ASCII forms and then reads numbers and dates from it strictly,
 * giving nothing when the form is off. Text goes through narrow first; sheet_number and sheet_date
 * do not look for full-width characters themselves. Both only strip what a spreadsheet adds
 * (commas, a time of day, Japanese date signs) and leave the digits and the calendar to
 * parse_number and parse_date.
 */
#include "lumi_data/sheet_cells.h"

#include "lumi_data/dates.h"

namespace lumi_data {

std::string narrow(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(cell[k]); };
    // The bound keeps a sequence cut off at the end of the cell from being read past; its bytes
    // are copied as they are.
    if (i + 2 < cell.size() && at(i) == 0xEF && (at(i + 1) == 0xBC || at(i + 1) == 0xBD)) {
      // U+FF01..U+FF5E: EF BC 81..BF and EF BD 80..9E.
      unsigned cp = 0xFF00 + ((at(i + 1) & 0x03) << 6) + (at(i + 2) & 0x3F);
      // EF BC 91 gives U+FF11 and so '1'. Half-width kana share the lead bytes but lie above
      // U+FF5E, so they pass through unchanged.
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        out += static_cast<char>(cp - 0xFF01 + 0x21);
        i += 2;
        continue;
      }
    }
    if (i + 2 < cell.size() && at(i) == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) {
      out += ' ';  // U+3000
      i += 2;
      continue;
    }
    if (i + 2 < cell.size() && at(i) == 0xE2 && at(i + 1) == 0x88 && at(i + 2) == 0x92) {
      out += '-';  // U+2212
      i += 2;
      continue;
    }
    out += cell[i];
  }
  // Trimmed only now, since ideographic spaces have become ASCII blanks by this point.
  size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = out.find_last_not_of(" \t");
  return out.substr(b, e - b + 1);
}

std::optional<int64_t> sheet_number(std::string_view t, size_t digits) {
  if (t.find(',') == std::string_view::npos) return parse_number(t, digits);
  // Groups of three after the first group of one to three digits.
  size_t first = t.find(',');
  // "1234,567" stops here with a first group of four, and ",150" with an empty one.
  if (first == 0 || first > 3) return std::nullopt;
  std::string plain(t.substr(0, first));
  for (size_t pos = first; pos < t.size(); pos += 4) {
    // Each step needs a comma and three more characters: "15,010" passes from position 2 to the
    // end, while "15,01" falls one short.
    if (t[pos] != ',' || pos + 4 > t.size()) return std::nullopt;
    std::string_view group = t.substr(pos + 1, 3);
    if (group.find(',') != std::string_view::npos) return std::nullopt;
    plain += group;
  }
  // The digit limit applies without the commas.
  return parse_number(plain, digits);
}

namespace {

// A time of day: H:MM or H:MM:SS (hours of one or two digits), seconds
// perhaps with a fraction.
bool time_of_day(std::string_view t) {
  size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
  std::optional<int64_t> h = parse_number(t.substr(0, colon), 2);
  std::string_view rest = t.substr(colon + 1);
  if (rest.size() < 2) return false;
  std::optional<int64_t> m = parse_number(rest.substr(0, 2), 2);
  rest.remove_prefix(2);
  std::optional<int64_t> s = 0;
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() < 3) return false;
    s = parse_number(rest.substr(1, 2), 2);
    rest.remove_prefix(3);
    if (!rest.empty()) {
      // The fraction is checked for form, up to nine digits, and then dropped.
      if (rest[0] != '.' || !parse_number(rest.substr(1), 9)) return false;
    }
  }
  return h && m && s && *h < 24 && *m < 60 && *s < 60;
}

}  // namespace

std::optional<int32_t> sheet_date(std::string_view t) {
  std::string date(t);
  size_t blank = date.find(' ');
  if (blank != std::string::npos) {
    std::string_view time = std::string_view(date).substr(blank + 1);
    while (time.starts_with(' ')) time.remove_prefix(1);
    // The time is dropped but must be valid, so "noon" or 24:00 refuses the whole cell. The check
    // comes before the resize because `time` points into `date`.
    if (!time_of_day(time)) return std::nullopt;
    date.resize(blank);
  }
  // 2026年4月1日 as 2026/4/1.
  const std::string_view year = u8(u8"年"), month = u8(u8"月"), day = u8(u8"日");
  // Without a year sign the text goes to parse_date unchanged.
  size_t y = date.find(year);
  if (y != std::string::npos) {
    size_t m = date.find(month, y);
    if (m == std::string::npos || !date.ends_with(day) || date.size() < day.size() + m + 1)
      return std::nullopt;
    // For "2026年4月1日" the signs stand at bytes 4 and 8, three bytes each, leaving "2026", "4" and
    // "1".
    date = date.substr(0, y) + "/" + date.substr(y + year.size(), m - y - year.size()) + "/" +
           date.substr(m + month.size(), date.size() - m - month.size() - day.size());
  }
  return parse_date(date);
}

std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace lumi_data
