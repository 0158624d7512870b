/*
 * Decides from a file's content whether it is a spreadsheet, and turns one sheet of it into an
 * import request. The rows go through the same reader as other imports, and the cells refused
 * while reading the sheet join that reader's problems.
 */
#include "lumi_data/sheet_import.h"

#include <algorithm>
#include <cctype>

#include "platform/charset.h"
#include "platform/encoding.h"
#include "store/image.h"

namespace lumi_data {

ImportRequest read_sheet_import(const SheetRows& sheet, const ImportOptions& opt) {
  ImportRequest req = read_import_rows(sheet.rows, opt);
  req.problems.insert(req.problems.end(), sheet.cells.begin(), sheet.cells.end());
  // Problems end up in line order: rows with 3 and 7 and a cell with 5 give 3, 5, 7. Being stable,
  // the sort keeps a row's own problem ahead of a cell's on the same line.
  std::stable_sort(req.problems.begin(), req.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return req;
}

namespace {

// `tail` must be in lower case, as only the path's side is lowered.
bool ends_with_nocase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

}  // namespace

platform::Status is_spreadsheet(const std::string& path, std::string_view bytes, bool& yes) {
  yes = false;
  if (is_old_xls(bytes))
    return platform::Status::of(
        platform::Fault::refused, 0,
        "ファイル" + store::shown_path(path) +
            "は古い形の .xls です。表計算ソフトで .xlsx か CSV に保存し直してください");
  if (is_zip(bytes)) {
    yes = true;
    return platform::Status::ok();
  }
  // Reached only without a zip signature, so the name matters just for refusing; any other name
  // returns success with `yes` false.
  if (ends_with_nocase(path, ".xlsx") || ends_with_nocase(path, ".ods"))
    return platform::Status::bad_data("ファイル" + store::shown_path(path) +
                                      "は表計算ファイル（zip の形）ではありません");
  return platform::Status::ok();
}

platform::Status read_spreadsheet(std::string_view bytes, const std::string& sheet,
                                  const ImportOptions& opt, ImportRequest& req) {
  // Sheet names are UTF-8 in the file; one typed in a Shift-JIS terminal
  // is made so too.
  std::string name = sheet;
  // When the conversion fails, the name is set back to what was typed, whatever the attempt left
  // in it.
  if (platform::console_is_sjis() && !platform::cp932_to_utf8(sheet, name)) name = sheet;
  SheetRows rows;
  // On failure `req` is left untouched.
  if (platform::Status s = read_sheet(bytes, name, rows); !s) return s;
  req = read_sheet_import(rows, opt);
  return platform::Status::ok();
}

}  // namespace lumi_data
