// What the .xlsx and the .ods readers share: rows put together cell by
// cell within the limits, and cell values written as a CSV of the sheet
// would show them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "lumi_data/sheet_zip.h"
#include "lumi_data/xlsx_in.h"

namespace lumi_data {

/// Collects a sheet's rows into `out`: rows in ascending order, cells in
/// ascending columns, the empty cells between them filled in.
class RowCollector {
 public:
  RowCollector(const SheetLimits& l, SheetRows& out) : limits_(l), out_(out) {}
  /// Starts the row numbered `line` (from 1). False past a limit, with
  /// `why` what to say after a part's name ("の…").
  bool row(size_t line, std::string& why);
  /// A cell with text in column `col` (from 0) of the row begun last.
  bool cell(size_t col, std::string text, std::string& why);
  /// A cell that holds no value an import takes. Past kMaxProblems of
  /// them the sheet is refused at the end instead.
  void problem(size_t line, std::string why_sjis);
  static constexpr size_t kMaxProblems = 10000;
  /// Drops a last row without cells and makes every row as wide as the
  /// widest.
  bool finish(std::string& why);

 private:
  bool open_row_ = false, too_many_problems_ = false;
  size_t line_ = 0;
  size_t cells_ = 0, text_ = 0, width_ = 0;
  const SheetLimits& limits_;
  SheetRows& out_;
};

/// Column `col` (from 0) as a sheet names it: A, B, …, Z, AA, …
std::string column_name(size_t col);
/// UTF-8 text from the file as a message shows it: Shift-JIS in quotes, '?'
/// for what Shift-JIS lacks and for control characters, at most 40 bytes.
std::string shown_text(std::string_view utf8);
/// Printable ASCII of `s`, '?' for the rest, at most 40 bytes.
std::string ascii(std::string_view s);
/// A number as plain decimal text: whole numbers without a point, others
/// in the fewest digits that read back the same, never with an exponent.
std::string number_text(double x);
/// A spreadsheet's day number (days since 1899-12-30; its fraction the
/// time of day) as YYYY-MM-DD, with " hh:mm:ss" when the time is not
/// midnight; outside 1900-03-01..9999-12-31 the number itself.
std::string date_text(double serial);
/// An ISO 8601 date or date and time as YYYY-MM-DD[ hh:mm:ss].
std::string iso_date_text(std::string_view iso);

/// Reads an OpenDocument spreadsheet (`mimetype` its own word for what it is).
platform::Status read_ods(const SheetZip& zip, const std::string& mimetype,
                          const std::string& sheet, SheetRows& out, const SheetLimits& limits);

}  // namespace lumi_data
