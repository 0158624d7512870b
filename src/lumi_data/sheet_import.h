// A spreadsheet file's sheet as an import: its rows taken by the rules of
// a CSV file, the cells no CSV could hold (booleans, errors) refused with
// their rows.
#pragma once
#include <string>
#include <string_view>

#include "lumi_data/import_plan.h"
#include "lumi_data/xlsx_in.h"

namespace lumi_data {

/// What `sheet` asks for, by the rules of every import's rows.
ImportRequest read_sheet_import(const SheetRows& sheet, const ImportOptions& opt);

/// Whether the file `path` holding `bytes` is a spreadsheet file: a zip
/// (whatever its name) is; a CSV file is not. A file named .xlsx or .ods
/// that is no zip, and an old binary .xls, are refused.
platform::Status is_spreadsheet(const std::string& path, std::string_view bytes, bool& yes);

/// What the sheet `sheet` (empty: the first) of the spreadsheet file
/// `bytes` asks for; a sheet that cannot be read is refused.
platform::Status read_spreadsheet(std::string_view bytes, const std::string& sheet,
                                  const ImportOptions& opt, ImportRequest& req);

}  // namespace lumi_data
