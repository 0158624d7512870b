// An export as a spreadsheet file (.xlsx, written by libxlsxwriter): the
// long form on the first sheet, the wide form on the second, each with its
// header row frozen, dates as real date cells and values as numbers.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lumi_data/export_csv.h"
#include "platform/status.h"
#include "stats/kept_db.h"
#include "store/image.h"

namespace lumi_data {

/// The sheets' names, as `import --sheet` takes them.
inline constexpr char kLongSheet[] = "long";
inline constexpr char kWideSheet[] = "wide";

/// A holiday's cell, in UTF-8 as the file holds text.
inline const std::string_view kHolidayCell{reinterpret_cast<const char*>(u8"定休")};

/// Days between the spreadsheets' day 0 (1899-12-30) and 1995-01-01.
inline constexpr int32_t kSerialOfFirstDay = 34700;

/// The workbook of the days and machines of `r`, into `bytes`. The long
/// sheet holds a row per day and machine with a value (date, machine,
/// name, odds; a holiday as 定休), with spins and hits columns as the
/// CSV's long form has them where `pairs` holds kept pairs (and a row
/// without odds for a day played without a big hit); the wide sheet a row per day from the
/// first to the last with a value, a column per machine headed "NUMBER
/// NAME" (the number alone for an unnamed machine), without the unnamed
/// machines that have no value when `r.only_used`. What it left out or
/// changed goes to `notes`, as for CSV.
platform::Status export_xlsx(const store::Image& img, const ExportRange& r, std::string& bytes,
                             ExportNotes* notes = nullptr,
                             std::span<const stats::KeptPair> pairs = {});

}  // namespace lumi_data
