#include "print/paper.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace print {
namespace {

constexpr double kMm = 72 / 25.4;

TEST(Paper, SizesByTheNamesCupsUses) {
  struct {
    const char* name;
    double width, height;
  } cases[] = {
      {"A4", 595, 842},     {"iso_a4_210x297mm", 595, 842},
      {"Letter", 612, 792}, {"na_letter_8.5x11in", 612, 792},
      {"A5", 420, 595},     {"Legal", 612, 1008},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Paper p;
    ASSERT_TRUE(paper_named(c.name, p));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
  Paper p;
  EXPECT_FALSE(paper_named("no-such-paper", p));
  EXPECT_FALSE(paper_named("", p));
}

// Every column lies between margins the printer can print, and the grid
// stands in the middle of what it can print.
void expect_fits(const Paper& p, const Geometry& g) {
  const double right = g.left + g.columns * g.cell;
  EXPECT_GE(g.left, std::max(p.left, 15 * kMm) - 1e-9);
  EXPECT_LE(right, p.width - std::max(p.right, 15 * kMm) + 1e-9);
  EXPECT_NEAR(g.left - std::max(p.left, 15 * kMm), p.width - std::max(p.right, 15 * kMm) - right,
              1e-9);
  EXPECT_GE(g.top, std::max(p.top, 15 * kMm) - 1e-9);
  const double last_line_bottom = g.top + (g.lines - 1) * g.pitch + g.font;
  EXPECT_LE(last_line_bottom, p.height - std::max(p.bottom, 15 * kMm) + 1e-9);
  EXPECT_GT(last_line_bottom + g.pitch, p.height - std::max(p.bottom, 15 * kMm));
  EXPECT_DOUBLE_EQ(g.font, 2 * g.cell);  // a full-width glyph fills two cells
}

TEST(Paper, TheGridFitsTheSheet) {
  Paper a4 = print::a4();
  Geometry g = fit(a4);
  EXPECT_EQ(g.columns, 80);
  EXPECT_DOUBLE_EQ(g.cell, 5.25);  // 10.5-point text
  EXPECT_DOUBLE_EQ(g.left, (595 - 80 * 5.25) / 2);
  EXPECT_GE(g.lines, 40);  // a report (at most 24 lines) never needs a second sheet
  expect_fits(a4, g);

  Paper letter;
  ASSERT_TRUE(paper_named("Letter", letter));
  g = fit(letter);
  EXPECT_DOUBLE_EQ(g.cell, 5.25);
  expect_fits(letter, g);

  // Too narrow for 80 columns of 10.5-point text: smaller cells, all 80 on it.
  Paper a5;
  ASSERT_TRUE(paper_named("A5", a5));
  g = fit(a5);
  EXPECT_LT(g.cell, 5.25);
  EXPECT_EQ(g.columns, 80);
  expect_fits(a5, g);

  // A printer with wide and uneven margins.
  Paper wide = a4;
  wide.left = 40 * kMm, wide.right = 20 * kMm, wide.top = 25 * kMm, wide.bottom = 30 * kMm;
  g = fit(wide);
  expect_fits(wide, g);
}

TEST(Paper, MarginsNeverTakeTheWholeSheet) {
  Paper odd = {100, 100, 90, 90, 90, 90};
  Geometry g = fit(odd);
  EXPECT_GT(g.cell, 0);
  EXPECT_GE(g.lines, 1);
  EXPECT_GE(g.left, 0);
  EXPECT_LE(g.left + g.columns * g.cell, odd.width);
}

}  // namespace
}  // namespace print
