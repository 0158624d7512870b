// CSV as RFC 4180 writes it, and the encodings a spreadsheet opens.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumi_data {

/// Appends `field` as one CSV field: in quotes (its quotes doubled) when
/// it holds a comma, a quote or a line end, or begins or ends with a blank
/// that a reader might otherwise drop.
void append_field(std::string& line, std::string_view field);

/// The CSV line end of RFC 4180.
inline constexpr std::string_view kCrlf = "\r\n";

enum class Encoding { utf8, utf8_bom, cp932 };
/// "utf-8", "utf-8-bom" or "cp932" (either case).
std::optional<Encoding> parse_encoding(std::string_view name);

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace lumi_data
