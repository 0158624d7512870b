// A sheet of a spreadsheet file (.xlsx, or .ods) as the rows a CSV file
// of it would give: each row's cells as UTF-8 text, dates as YYYY-MM-DD,
// numbers as plain decimals, and the sheet's row numbers as line numbers,
// so an import takes both by the same rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumi_data/csv_in.h"
#include "platform/status.h"

namespace lumi_data {

/// What a hostile file could inflate, bounded.
struct SheetLimits {
  uint64_t part_bytes = uint64_t{32} << 20;  // a part besides the sheet, uncompressed
  uint64_t sheet_bytes = uint64_t{1} << 30;  // the sheet and the strings, uncompressed
  size_t cells = size_t{7} << 20;            // fields of all rows, empty ones between included
  size_t text_bytes = size_t{256} << 20;     // the text of all fields
  size_t cell_bytes = size_t{128} << 10;     // one cell's text
  size_t shared_bytes = size_t{64} << 20;    // the shared strings together
};

struct SheetRows {
  std::string sheet;           // the sheet's name, UTF-8
  std::vector<CsvRow> rows;    // all as wide as the widest; rows with no cell left out
  std::vector<Problem> cells;  // cells that hold no text or number: errors, booleans
};

/// Whether `bytes` begin as a zip file does (every .xlsx and .ods).
bool is_zip(std::string_view bytes);
/// Whether `bytes` begin as an old binary (.xls) workbook does.
bool is_old_xls(std::string_view bytes);

/// Reads the sheet named `sheet` (empty: the first) of the .xlsx or .ods
/// file `bytes`. A file that is none, or breaks a limit, is refused with
/// what is wrong (Shift-JIS).
platform::Status read_sheet(std::string_view bytes, const std::string& sheet, SheetRows& out,
                            const SheetLimits& limits = {});

}  // namespace lumi_data
