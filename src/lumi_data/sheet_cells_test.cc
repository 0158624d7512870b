/*
 * Runs tables of cell texts through narrow and then the date or number reader, as the importer's
 * text would be prepared, and checks narrow alone on what it must change or leave. An empty
 * optional marks a cell that must be refused, and each failure prints its cell.
 */
#include "lumi_data/sheet_cells.h"

#include <gtest/gtest.h>

namespace lumi_data {
namespace {

// Days counted from 1995-01-01, which the table below expects as 0: 31 years of 365 days, 8 leap
// days and 90 days of 2026 make 11413.
constexpr int32_t k20260401 = 11413;

TEST(SheetCells, DatesAsSheetsWriteThem) {
  struct Case {
    const char* cell;
    std::optional<int32_t> day;
  } cases[] = {
      {"2026-04-01", k20260401},
      {"2026/4/1", k20260401},
      {"20260401", k20260401},
      {"2026年4月1日", k20260401},
      {"2026年04月01日", k20260401},
      {"２０２６年４月１日", k20260401},
      {"2026-04-01 0:00:00", k20260401},
      {"2026/04/01 0:00", k20260401},
      {"2026/04/01 23:59:59.5", k20260401},
      {"2026-04-01  12:30", k20260401},
      {"1995-01-01", 0},
      {"2026-04-31", {}},
      {"2026年4月", {}},
      {"2026年4月1", {}},
      {"4月1日", {}},
      {"2026-04-01 24:00", {}},
      {"2026-04-01 0:60", {}},
      {"2026-04-01 noon", {}},
      {"2026-04-01 ", k20260401},  // the blank at the end is no part of the cell
      {"2026-04-01T00:00", {}},
  };
  // Narrowing first is what lets the full-width date pass and removes the blank at the end, which
  // sheet_date would otherwise take for the start of a time.
  for (const Case& c : cases) EXPECT_EQ(sheet_date(narrow(c.cell)), c.day) << c.cell;
}

TEST(SheetCells, NumbersGroupedByThousandsOrFullWidth) {
  struct Case {
    const char* cell;
    std::optional<int64_t> n;
  } cases[] = {
      {"15010", 15010},
      {"15,010", 15010},
      {"１５，０１０", 15010},
      {"1,234,567", 1234567},
      {"0", 0},
      {"　７　", 7},
      {"15,01", {}},
      {"1,5", {}},
      {",150", {}},
      {"150,", {}},
      {"1234,567", {}},
      {"1,,234", {}},
      {"-5", {}},
      {"1.5", {}},
      {"", {}},
      {"1 234", {}},
  };
  // Nine is the limit on digits; "1,234,567" uses seven of them, its commas not counted.
  for (const Case& c : cases) EXPECT_EQ(sheet_number(narrow(c.cell), 9), c.n) << c.cell;
}

TEST(SheetCells, NarrowTakesFullWidthAsciiOnly) {
  EXPECT_EQ(narrow("　Ｄａｔｅ　"), "Date");
  EXPECT_EQ(narrow("－１"), "-1");
  EXPECT_EQ(narrow("−1"), "-1");
  EXPECT_EQ(narrow("北斗 ｶﾞﾝﾀﾞﾑ"), "北斗 ｶﾞﾝﾀﾞﾑ");  // kanji and half-width kana stay
  EXPECT_EQ(narrow("〜"), "〜");                    // the wave dash is no full-width ASCII
}

}  // namespace
}  // namespace lumi_data
