// Cells as spreadsheets write them: full-width digits and signs, numbers
// grouped by thousands, dates in Japanese or with a time of day. The text
// is UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumi_data {

/// `cell` without blanks around it (ASCII blanks and the ideographic
/// space), its full-width ASCII characters (１, －, Ａ, ，) as plain ASCII
/// and the minus sign (U+2212) as '-'. For numbers, dates and headers,
/// never for names.
std::string narrow(std::string_view cell);

/// A whole number of at most `digits` digits, no sign, plain ("15010") or
/// grouped by thousands with commas ("15,010"), in narrowed text.
std::optional<int64_t> sheet_number(std::string_view text, size_t digits);

/// The day number (as parse_date gives it) of a date in narrowed text:
/// the forms parse_date takes, "2026年4月1日", and either followed by a
/// time of day ("2026-04-01 0:00:00", "2026/04/01 0:00"), which a date
/// cell carries and which says nothing of the day.
std::optional<int32_t> sheet_date(std::string_view text);

/// `s` in ASCII lower case.
std::string ascii_lower(std::string_view s);

/// A UTF-8 literal as char text (this code's plain literals are
/// Shift-JIS).
inline std::string_view u8(std::u8string_view s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace lumi_data
