// CSV text split into rows of fields by libcsv (RFC 4180, strict: a
// quote inside an unquoted field or an unclosed quote is an error).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumi_data {

/// One thing wrong with a file, at a line (0 for the file as a whole).
struct Problem {
  size_t line;
  std::string why;  // Shift-JIS
};

struct CsvRow {
  size_t line;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

/// Hands each row of `text` to `row` as it is read (the row's storage is
/// reused for the next one); blanks around fields are kept, empty lines
/// give no row. False on malformed CSV, with `error_line` the line where
/// it is.
bool parse_csv(std::string_view text, const std::function<void(const CsvRow&)>& row,
               size_t& error_line);

/// The same, collecting the rows.
bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, size_t& error_line);

}  // namespace lumi_data
