/*
 * Pins how imported text turns into values: single odds cells, odds worked out from spins and
 * hits, and whole rows. The first two tests call the conversion functions directly, the others
 * build a full request and look at its cells, names and problems. The cases keep apart a number, 0
 * for a holiday, -1 for no entry, and input that is refused.
 */
#include "lumi_data/import_plan.h"

#include <gtest/gtest.h>

namespace lumi_data {
namespace {

TEST(ImportValues, OddsCells) {
  constexpr int bad = kBadCell;
  struct Case {
    const char* cell;
    // Empty for a blank cell, which is neither a value nor an error; an explicit no entry is -1.
    std::optional<int> value;
  } cases[] = {
      {"", {}},         {"  ", {}},          {"250", 250},      {" 250 ", 250},
      {"1/250", 250},   {"holiday", 0},      {"Holiday", 0},    {"0", 0},
      {"1", 1},         {"32767", 32767},    {"32768", bad},    {"1/0", bad},
      {"-1", -1},       {"-5", bad},         {"2.5", bad},      {"1/", bad},
      {"１２３", 123},  {"250x", bad},       {"1/1/2", bad},    {"0250", 250},
      {"9999999", bad}, {"休", 0},           {"定休", 0},       {"定休日", 0},
      {"未入力", -1},   {"－１", -1},        {"−1", -1},        {"１/２５０", 250},
      {"1,234", 1234},  {"15,010", 15010},   {"1/1,000", 1000}, {"1,5", bad},
      {"12,34", bad},   {",250", bad},       {"1,000,", bad},   {"1234,567", bad},
      {"32,768", bad},  {"　２５０　", 250}, {"HOLIDAY", 0},    {"-0", bad},
  };
  for (const Case& c : cases) EXPECT_EQ(odds_value(c.cell), c.value) << c.cell;
}

// 301/2 = 150.5 gives 151, while 451/3 = 150.33 stays 150. 1/3 rounds to 0, which would read as a
// holiday, so it gives -1. 65533/2 rounds up to 32767, the largest value that fits; 65535/2 would
// be 32768 and gives -1. The last case needs counts wider than 32 bits.
TEST(ImportValues, SpinsOverHitsRoundHalvesUp) {
  struct Case {
    const char *spins, *hits;
    int odds;
  } cases[] = {
      {"301", "2", 151},  {"299", "2", 150},
      {"1", "2", 1},      {"1", "3", -1},
      {"450", "3", 150},  {"451", "3", 150},
      {"452", "3", 151},  {"65533", "2", 32767},
      {"65535", "2", -1}, {"100", "0", -1},
      {"0", "4", -1},     {"x", "1", -1},
      {"", "1", -1},      {"999999999999", "999999999", 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spins_hits_value(c.spins, c.hits), c.odds) << c.spins << "/" << c.hits;
}

// Rows that are already UTF-8 text (as a spreadsheet reader makes them)
// take the same path as a CSV file's.
TEST(ImportRows, RowsGiveTheSameRequestAsTheirCsv) {
  ImportOptions opt;
  opt.today = 11676;  // 2026-12-20
  const std::vector<CsvRow> rows = {
      {1, {"date", "machine", "name", "spins", "hits"}},
      {2, {"2026-12-19", "3", "北斗", "600", "3"}},
      {3, {"2026-12-18", "4", "", "", ""}},
  };
  ImportRequest req = read_import_rows(rows, opt);
  ASSERT_TRUE(req.problems.empty()) << req.problems[0].why;
  // The row for machine 4 has a date but no name or counts, so it adds no cell, no name and no
  // problem.
  ASSERT_EQ(req.cells.size(), 1u);
  EXPECT_EQ(req.cells[0].day, 11675u);
  EXPECT_EQ(req.cells[0].machine, 3);
  // 600 spins over 3 hits.
  EXPECT_EQ(req.cells[0].value, 200);
  EXPECT_EQ(req.cells[0].line, 2u);
  EXPECT_EQ(req.cells[0].spins, 600);
  EXPECT_EQ(req.cells[0].hits, 3);
  ASSERT_EQ(req.names.size(), 1u);
  EXPECT_EQ(req.names[0].name, "\x96\x6b\x93\x6c");  // 北斗 in Shift-JIS
  ImportRequest csv = read_import(
      "date,machine,name,spins,hits\n2026-12-19,3,北斗,600,3\n2026-12-18,4,,,\n", {}, opt);
  ASSERT_TRUE(csv.problems.empty());
  ASSERT_EQ(csv.cells.size(), 1u);
  EXPECT_EQ(csv.cells[0].value, 200);
  EXPECT_EQ(csv.names[0].name, req.names[0].name);
}

// A data site's closed day: a holiday word in the spins cell, the hits
// cell empty or marked alike; a count beside it is an error.
TEST(ImportRows, AHolidayWordInPlaceOfTheCountsIsAHoliday) {
  ImportOptions opt;
  opt.today = 11676;  // 2026-12-20
  struct Case {
    const char* spins;
    const char* hits;
    const char* odds;
    std::optional<int> value;  // nullopt: refused
  } cases[] = {
      {"定休", "", "", 0},    {"定休", "定休", "", 0}, {"", "休", "", 0},
      {"holiday", "", "", 0}, {"定休日", "", "0", 0},  {"定休", "", "holiday", 0},
      {"定休", "3", "", {}},  {"600", "定休", "", {}}, {"定休", "", "250", {}},
      {"0", "0", "0", 0},
  };
  for (const Case& c : cases) {
    // The odds column comes before the counts here, unlike the order of the fields in Case.
    std::string csv = std::string("日付,台番号,確率,総回転数,大当り回数\n2026-12-19,3,") + c.odds +
                      "," + c.spins + "," + c.hits + "\n";
    ImportRequest req = read_import(csv, {}, opt);
    SCOPED_TRACE(csv);
    if (!c.value) {
      // A contradictory row is told once and leaves no cell behind.
      EXPECT_EQ(req.problems.size(), 1u);
      EXPECT_TRUE(req.cells.empty());
      continue;
    }
    ASSERT_TRUE(req.problems.empty()) << req.problems[0].why;
    ASSERT_EQ(req.cells.size(), 1u);
    EXPECT_EQ(req.cells[0].value, *c.value);
    // A holiday carries no counts, even where the row gave them as 0: -1 stands for none.
    EXPECT_EQ(req.cells[0].spins, -1);
  }
}

}  // namespace
}  // namespace lumi_data
