// An import file's bytes as UTF-8 text: its encoding said or found, the
// byte order mark gone.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumi_data/csv_in.h"
#include "lumi_data/csv_out.h"

namespace lumi_data {

struct DecodedText {
  Encoding encoding = Encoding::utf8;  // the one the bytes were read in
  std::string_view unconverted;        // the text where the bytes are UTF-8 already
  std::string converted;               // the text where they had to be converted
  /// UTF-8, no byte order mark.
  std::string_view text() const { return converted.empty() ? unconverted : converted; }
  std::vector<Problem> problems;  // none: `text` is all of the file
  std::vector<Problem> warnings;  // read, but worth a look
};

/// Decodes `bytes` (which must outlive the result) in `said` or, without it, in the encoding they
/// are in: UTF-8 with a byte order mark or when only ASCII; otherwise the one of UTF-8 and
/// Shift-JIS (CP932) they are valid in, and when valid in both, UTF-8 if that reading holds kana,
/// kanji or other characters of three bytes, Shift-JIS if it holds only the Latin-1 signs and
/// letters that half-width katakana make, and no decision (a problem asking for the encoding) when
/// such a letter stands beside an ASCII letter, as in a word.
DecodedText decode_text(std::string_view bytes, std::optional<Encoding> said);

}  // namespace lumi_data
