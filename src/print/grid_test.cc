/*
 * Checks the column width of single characters and where lay_out puts text on its pages. Apart
 * from the width table, the tests feed a short string to lay_out and turn the resulting cells into
 * strings through one helper, so position, width and text are compared together and in reading
 * order. Blanks make no cell, so they show only as gaps in the column numbers. Sheets of 80 by 50
 * keep wrapping out of the way; the wrapping test uses tiny ones.
 */
#include "print/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace print {
namespace {

// A page as "line:column:width:text" entries, for readable failures.
std::vector<std::string> cells(const Page& p) {
  std::vector<std::string> v;
  for (const Cell& c : p)
    v.push_back(std::to_string(c.line) + ":" + std::to_string(c.column) + ":" +
                std::to_string(c.width) + ":" + c.text);
  return v;
}

using Cells = std::vector<std::string>;

// U+FF60 and U+FFA0 lie just outside the one-column range U+FF61 to U+FF9F, so they catch a bound
// that is off by one.
TEST(Grid, ColumnsAreTheShiftJisWidths) {
  struct {
    char32_t c;
    int columns;
  } cases[] = {
      {U'A', 1},  {U'~', 1},      {U'\\', 1},     {U'ｱ', 1},   // half-width katakana U+FF71
      {U'｡', 1},  {U'ﾟ', 1},      {U'Ａ', 2},     {U'１', 2},  // full-width forms
      {U'＝', 2}, {U'《', 2},     {U'日', 2},     {U'ー', 2},     {U'─', 2},      {U'×', 2},
      {U'Ω', 2},  {U'\u3000', 2}, {U'\uFF60', 2}, {U'\uFFA0', 2}, {U'\uFFFD', 2},
  };
  for (auto& c : cases) EXPECT_EQ(columns_of(c.c), c.columns) << std::hex << uint32_t(c.c);
}

TEST(Grid, FullWidthCharactersTakeTwoColumns) {
  // The voiced mark ﾞ is a character of its own and takes column 5; the blank at column 8 of the
  // second line puts the 1 at column 9.
  auto pages = lay_out("ＢＥ 7日前\n実戦ﾃﾞｰﾀ 1", 80, 50);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(cells(pages[0]),
            (Cells{"0:0:2:Ｂ", "0:2:2:Ｅ", "0:5:1:7", "0:6:2:日", "0:8:2:前", "1:0:2:実",
                   "1:2:2:戦", "1:4:1:ﾃ", "1:5:1:ﾞ", "1:6:1:ｰ", "1:7:1:ﾀ", "1:9:1:1"}));
}

TEST(Grid, BlanksTakeTheirColumnsButAreNoCells) {
  auto pages = lay_out("  a\u3000b  \n\n c", 80, 50);
  EXPECT_EQ(cells(pages[0]), (Cells{"0:2:1:a", "0:5:1:b", "2:1:1:c"}));
}

// A form feed only raises the page number; placing b on page 2 creates the skipped page 1 as an
// empty one.
TEST(Grid, FormFeeds) {
  struct {
    const char* what;
    const char* text;
    std::vector<Cells> pages;
  } cases[] = {
      {"one report", "a\nb\n", {{"0:0:1:a", "1:0:1:b"}}},
      {"a form feed ends it", "a\nb\n\f", {{"0:0:1:a", "1:0:1:b"}}},
      {"nothing after the form feed but line feeds", "a\n\f\n\n", {{"0:0:1:a"}}},
      {"a form feed starts a new page", "a\fb", {{"0:0:1:a"}, {"0:0:1:b"}}},
      {"the new page starts at its top left", "a\n  b\fc", {{"0:0:1:a", "1:2:1:b"}, {"0:0:1:c"}}},
      {"two in a row leave a blank page", "a\f\fb", {{"0:0:1:a"}, {}, {"0:0:1:b"}}},
      {"at the start, a blank page first", "\fa", {{}, {"0:0:1:a"}}},
      {"no text", "", {{}}},
      {"only a form feed", "\f", {{}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pages = lay_out(c.text, 80, 50);
    // Stops here on a mismatch, since the loop below indexes the expected pages by the actual
    // count.
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(cells(pages[i]), c.pages[i]);
  }
}

TEST(Grid, LongLinesAndFullPagesGoOn) {
  // Four columns: a full-width character that would stand in the last one
  // goes to the next line whole.
  EXPECT_EQ(cells(lay_out("abcde", 4, 9)[0]),
            (Cells{"0:0:1:a", "0:1:1:b", "0:2:1:c", "0:3:1:d", "1:0:1:e"}));
  // 日 at column 3 would end at 5, past the width of 4, so column 3 stays empty; 本 then ends
  // exactly at 4 and fits.
  EXPECT_EQ(cells(lay_out("abc日本", 4, 9)[0]),
            (Cells{"0:0:1:a", "0:1:1:b", "0:2:1:c", "1:0:2:日", "1:2:2:本"}));
  // A line exactly as wide as the page takes no extra line.
  EXPECT_EQ(cells(lay_out("abcd\ne", 4, 9)[0]),
            (Cells{"0:0:1:a", "0:1:1:b", "0:2:1:c", "0:3:1:d", "1:0:1:e"}));
  // Two lines a page; the last line feed of a full page starts none.
  auto pages = lay_out("1\n2\n3\n4\n", 4, 2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(cells(pages[0]), (Cells{"0:0:1:1", "1:0:1:2"}));
  EXPECT_EQ(cells(pages[1]), (Cells{"0:0:1:3", "1:0:1:4"}));
}

TEST(Grid, WhatIsNoTextShowsAsAQuestionMark) {
  // A hex escape runs on as long as hex digits follow, so the closing letter is z: an a to f there
  // would become part of the escape.
  struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a control character", "a\x01z"},
      {"a carriage return", "a\rz"},
      {"a tab", "a\tz"},
      {"delete", "a\x7Fz"},
      {"a stray continuation byte", "a\x80z"},
      {"a lead byte cut short", "a\xE6\x97z"},
      {"an overlong form", "a\xC0\xAFz"},
      {"a surrogate", "a\xED\xA0\x80z"},
      {"beyond Unicode", "a\xF4\x90\x80\x80z"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cells got = cells(lay_out(c.text, 80, 50)[0]);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "0:0:1:a");
    // Every cell between a and z must be a question mark one column wide. A bad sequence gives one
    // per byte: E6 97 fails at the z, then 97 fails alone, so z stands at column 3.
    for (size_t i = 1; i + 1 < got.size(); ++i)
      EXPECT_EQ(got[i], "0:" + std::to_string(i) + ":1:?");
    EXPECT_EQ(got.back(), "0:" + std::to_string(got.size() - 1) + ":1:z");
  }
  // The longest and the shortest good sequences stay what they are.
  EXPECT_EQ(cells(lay_out("\xF0\x9F\x98\x80\xC2\xA5", 80, 50)[0]),
            (Cells{"0:0:2:\xF0\x9F\x98\x80", "0:2:2:\xC2\xA5"}));
}

}  // namespace
}  // namespace print
