/*
 * Runs CSV text through parse_csv and compares rows, fields and line numbers, then writes cells
 * with append_field and reads them back the same way. The reading tests cover well-formed text and
 * the line reported for malformed text. The writing test closes the circle: a cell that is guarded
 * and quoted must come back unchanged after parsing and unguarded.
 */
#include "lumi_data/csv_in.h"

#include <gtest/gtest.h>

#include "lumi_data/csv_out.h"

namespace lumi_data {
namespace {

using Fields = std::vector<std::string>;

// For text expected to be well-formed: a parse error fails the calling test and names the line,
// but the rows read so far are still returned.
std::vector<CsvRow> parse(std::string_view text) {
  std::vector<CsvRow> rows;
  size_t line = 0;
  EXPECT_TRUE(parse_csv(text, rows, line)) << text << " at line " << line;
  return rows;
}

TEST(CsvIn, FieldsLinesAndQuotes) {
  std::vector<CsvRow> rows =
      parse("a,b,c\r\n\r\n 1 ,\"x,\"\"y\"\"\",\n\"two\nlines\",,z\nlast,no,end");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].line, 1u);
  EXPECT_EQ(rows[0].fields, (Fields{"a", "b", "c"}));
  EXPECT_EQ(rows[1].line, 3u);
  EXPECT_EQ(rows[1].fields, (Fields{" 1 ", "x,\"y\"", ""}));
  EXPECT_EQ(rows[2].line, 4u);
  EXPECT_EQ(rows[2].fields, (Fields{"two\nlines", "", "z"}));
  EXPECT_EQ(rows[3].line, 6u);
  EXPECT_EQ(rows[3].fields, (Fields{"last", "no", "end"}));
}

TEST(CsvIn, MalformedSaysWhere) {
  struct Case {
    const char* text;
    size_t line;
  } cases[] = {
      {"a,b\nx\"y,1\n", 2},
      {"a,b\n\"open,1\n2,3\n", 2},
      {"a,b\n1,2\n\"x\"y,3\n", 3},
  };
  for (const Case& c : cases) {
    std::vector<CsvRow> rows;
    size_t line = 0;
    EXPECT_FALSE(parse_csv(c.text, rows, line)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

TEST(CsvOut, QuotesWhereNeededAndReadsBack) {
  struct Case {
    const char* field;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nl", "\"two\nl\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"in side", "in side"},
      // Text a spreadsheet would run as a formula gets an apostrophe.
      {"=1+1", "'=1+1"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-x", "'-x"},
      {"@SUM(1)", "'@SUM(1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"//x\",\"y\")", "\"'=HYPERLINK(\"\"//x\"\",\"\"y\"\")\""},
      {"'=x", "''=x"},
      {"''@", "'''@"},
      {"'quoted", "'quoted"},
      {"a=b", "a=b"},
      {"'", "'"},
  };
  for (const Case& c : cases) {
    std::string line;
    append_field(line, c.field);
    EXPECT_EQ(line, c.written);
    // The second field shows that the written cell ends where it should, and keeps the row from
    // being an empty line when the cell is empty.
    std::vector<CsvRow> rows = parse(line + ",end\r\n");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].fields.size(), 2u);
    // The guard is taken off after parsing, since it was added before quoting: "\rx" becomes '\rx
    // and is then quoted for its carriage return.
    EXPECT_EQ(unguarded(rows[0].fields[0]), c.field);
    EXPECT_EQ(rows[0].fields[1], "end");
  }
}

}  // namespace
}  // namespace lumi_data
