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
  std::string text;                    // UTF-8, no byte order mark
  std::vector<Problem> problems;       // none: `text` is all of the file
};

/// Decodes `bytes` in `said` or, without it, in the encoding they are in.
DecodedText decode_text(std::string_view bytes, std::optional<Encoding> said);

}  // namespace lumi_data
