// CSV as RFC 4180 writes it, and the encodings a spreadsheet opens.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumi_data {

/// Appends `field`, a text cell, as one CSV field: guarded when a
/// spreadsheet would run it as a formula (see guarded), then in quotes
/// (its quotes doubled) when it holds a comma, a quote or a line end, or
/// begins or ends with a blank that a reader might otherwise drop.
/// Numbers are written as they are, without this.
void append_field(std::string& line, std::string_view field);

/// Whether a spreadsheet would take text cell `text` for a formula: it
/// begins (after any apostrophes) with '=', '+', '-', '@', a tab or a
/// carriage return. Such a cell is written with an apostrophe before it.
bool formula_like(std::string_view text);
/// A text cell as read back: without the apostrophe that guarded it.
std::string_view unguarded(std::string_view cell);

/// The CSV line end of RFC 4180.
inline constexpr std::string_view kCrlf = "\r\n";

enum class Encoding { utf8, utf8_bom, cp932 };
/// UTF-8 ("utf-8", "UTF8"), UTF-8 with a byte order mark ("utf-8-bom",
/// "utf-8-sig") or CP932 ("cp932", "Shift-JIS", "Shift_JIS", "SJIS",
/// "Windows-31J", "MS932"), in any case.
std::optional<Encoding> parse_encoding(std::string_view name);

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace lumi_data
