#include "lumi_data/csv_decode.h"

#include "platform/charset.h"

namespace lumi_data {

namespace {

// The line where `text` stops being valid in an encoding: no character of
// UTF-8 or Shift-JIS holds a line feed byte, so each line is judged alone.
size_t first_bad_line(std::string_view text, bool (*valid)(std::string_view)) {
  size_t line = 1, pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (!valid(text.substr(pos, end == std::string_view::npos ? end : end - pos))) return line;
    if (end == std::string_view::npos) break;
    pos = end + 1;
    ++line;
  }
  return 0;
}

bool valid_utf8(std::string_view s) { return platform::is_utf8(s); }

}  // namespace

DecodedText decode_text(std::string_view bytes, std::optional<Encoding> said) {
  DecodedText d;
  bool bom = bytes.starts_with(kBom);
  if (bom) bytes.remove_prefix(kBom.size());
  const bool utf8 = platform::is_utf8(bytes);
  if (said)
    d.encoding = *said == Encoding::cp932 ? Encoding::cp932 : Encoding::utf8;
  else
    d.encoding = bom || utf8 ? Encoding::utf8 : Encoding::cp932;
  if (d.encoding == Encoding::utf8) {
    if (!utf8) {
      d.problems.push_back(
          {first_bad_line(bytes, valid_utf8),
           "UTF-8 として正しくありません（Shift-JIS のファイルなら --encoding cp932）"});
      return d;
    }
    d.text = bytes;
    return d;
  }
  if (!platform::cp932_to_utf8(bytes, d.text)) {
    d.text.clear();
    d.problems.push_back({first_bad_line(bytes,
                                         [](std::string_view s) {
                                           std::string u;
                                           return platform::cp932_to_utf8(s, u);
                                         }),
                          "Shift-JIS として正しくありません"});
  }
  return d;
}

}  // namespace lumi_data
