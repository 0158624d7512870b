#include "lumi_data/csv_decode.h"

#include <algorithm>
#include <cstdint>

#include "platform/charset.h"

namespace lumi_data {

namespace {

// The line where `text` stops being valid in an encoding: no character of
// UTF-8 or Shift-JIS holds a line feed byte, so each line is judged alone.
template <class Valid>
size_t first_bad_line(std::string_view text, Valid valid) {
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
bool valid_cp932(std::string_view s) {
  std::string u;
  return platform::cp932_to_utf8(s, u);
}

bool ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// What the UTF-8 reading of bytes that are also valid Shift-JIS looks
// like. A Shift-JIS file is valid UTF-8 by chance only through pairs of
// half-width katakana (ﾂｰ is C2 B0, UTF-8's °), which read as characters
// of two bytes: Latin-1 signs, accented letters, Greek, Cyrillic. Its
// kana and kanji start with bytes no UTF-8 character starts with.
enum class Reading {
  japanese,   // a character of three or four bytes: kana, kanji, full-width forms
  katakana,   // two-byte characters only, none a letter beside an ASCII letter
  ambiguous,  // "Café": as likely a word in UTF-8 as katakana in Shift-JIS
};

Reading utf8_reading(std::string_view s, size_t& line) {
  Reading r = Reading::katakana;
  line = 0;
  size_t at_line = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == '\n') ++at_line;
    if (c < 0x80) continue;
    if (c >= 0xE0) return Reading::japanese;
    if (c < 0xC0) continue;  // a continuation byte
    // A two-byte character: U+0080..U+07FF.
    unsigned cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    bool letter = cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
    bool beside = (i > 0 && ascii_letter(s[i - 1])) || (i + 2 < s.size() && ascii_letter(s[i + 2]));
    if (letter && beside && r == Reading::katakana) {
      r = Reading::ambiguous;
      line = at_line;
    }
  }
  return r;
}

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// "ï»¿" in UTF-8: a byte order mark that a program read as Latin-1 (or
// Windows-1252) and wrote back in UTF-8.
constexpr std::string_view kBomAsLatin1 = "\xC3\xAF\xC2\xBB\xC2\xBF";

}  // namespace

DecodedText decode_text(std::string_view bytes, std::optional<Encoding> said) {
  DecodedText d;
  bool bom = bytes.starts_with(kBom);
  if (bom) bytes.remove_prefix(kBom.size());
  if (bytes.starts_with(kBomAsLatin1)) {
    const std::string why =
        "ファイルの先頭の 3 文字 (C3 AF C2 BB C2 BF) は、UTF-8 の BOM（目印）を Latin-1 "
        "（西欧）の文字として読んで保存し直した跡です";
    bytes.remove_prefix(kBomAsLatin1.size());
    if (!ascii(bytes)) {
      // Its other characters went the same way: they are garbled too.
      d.problems.push_back({1, why + "。日本語の文字も化けています。元のファイルを、文字コード "
                                     "UTF-8 を選んで開き直し、保存してください"});
      return d;
    }
    d.warnings.push_back({1, why + "（ほかは英数字だけなので、そのまま読みました）"});
  }
  const bool utf8 = platform::is_utf8(bytes);
  if (said) {
    d.encoding = *said == Encoding::cp932 ? Encoding::cp932 : Encoding::utf8;
  } else if (bom || ascii(bytes)) {
    d.encoding = Encoding::utf8;
  } else {
    const bool cp932 = valid_cp932(bytes);
    size_t line = 0;
    if (!utf8 && !cp932) {
      size_t u = first_bad_line(bytes, valid_utf8), s = first_bad_line(bytes, valid_cp932);
      d.problems.push_back(
          {std::max(u, s), "UTF-8 としても Shift-JIS としても正しくありません（UTF-8 では " +
                               std::to_string(u) + " 行目、Shift-JIS では " + std::to_string(s) +
                               " 行目から）"});
      return d;
    }
    if (utf8 && cp932) {
      Reading r = utf8_reading(bytes, line);
      if (r == Reading::ambiguous) {
        d.problems.push_back({line,
                              "UTF-8 とも Shift-JIS とも読めて、どちらか決められません。"
                              "--encoding utf-8 か --encoding cp932 で指定してください"});
        return d;
      }
      d.encoding = r == Reading::japanese ? Encoding::utf8 : Encoding::cp932;
    } else {
      d.encoding = utf8 ? Encoding::utf8 : Encoding::cp932;
    }
  }
  if (d.encoding == Encoding::utf8) {
    if (!utf8) {
      d.problems.push_back(
          {first_bad_line(bytes, valid_utf8),
           "UTF-8 として正しくありません（Shift-JIS のファイルなら --encoding cp932）"});
      return d;
    }
    d.unconverted = bytes;
    return d;
  }
  if (!platform::cp932_to_utf8(bytes, d.converted)) {
    d.converted.clear();
    d.problems.push_back({first_bad_line(bytes, valid_cp932),
                          "Shift-JIS として正しくありません（UTF-8 のファイルなら --encoding "
                          "utf-8）"});
  }
  return d;
}

}  // namespace lumi_data
