/*
 * Checks the conversions between calendar dates and day counts, against fixed numbers and against
 * a day-by-day walk from 1995 to 2099. Two scales are in play: daycalc and date work on the raw
 * count, in which 1995-01-01 is `start`, while day_number and the helper dayno count from 0 on
 * that day. The later tests cover typed eight-digit dates and the check that a date exists, which
 * daycalc itself does not make.
 */
#include "store/calendar.h"

#include <gtest/gtest.h>

namespace store {
namespace {

// The unsigned subtraction wraps for a date before `start`: 1994-12-31 gives 0xFFFFFFFF, not -1.
uint32_t dayno(int y, int m, int d) {
  return daycalc(static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)) - start;
}

TEST(Calendar, DayCounts) {
  EXPECT_EQ(start, 728294u);
  // 105 years of 365 days plus 26 leap days, that of 2000 included: 38325 + 26.
  EXPECT_EQ(total, 38351u);
  // 1995 to 1999: 5 x 365 days plus the leap day of 1996.
  EXPECT_EQ(old_file_days, 1826u);
}

TEST(Calendar, DayNumbersAroundLeapDays) {
  struct Case {
    int y, m, d;
    uint32_t want;
  } cases[] = {
      {1995, 1, 1, 0},    {2000, 2, 28, 1884},   {2000, 2, 29, 1885},
      {2000, 3, 1, 1886}, {2004, 2, 28, 3345},   {2004, 2, 29, 3346},
      {2004, 3, 1, 3347}, {2099, 12, 31, 38350}, {1994, 12, 31, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dayno(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
    const Ymd d{static_cast<int16_t>(c.y), static_cast<int16_t>(c.m), static_cast<int16_t>(c.d)};
    EXPECT_EQ(day_number(d), c.want) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(Calendar, OutOfRangeArguments) {
  // Days count on past the month's end: February 2000 has 29, so day 31 is March 2.
  EXPECT_EQ(daycalc(2000, 2, 31), daycalc(2000, 3, 2));
  EXPECT_EQ(daycalc(1999, 3, 0), daycalc(1999, 2, 28));
  EXPECT_EQ(daycalc(1999, 13, 1), daycalc(2000, 1, 1));
  EXPECT_EQ(daycalc(2001, 1, 0), daycalc(2000, 12, 31));
}

TEST(Calendar, DateOfEdges) {
  Ymd first = date(start), last = date(start + 38350), before = date(start - 1);
  EXPECT_EQ(first.year * 10000 + first.month * 100 + first.day, 19950101);
  EXPECT_EQ(last.year * 10000 + last.month * 100 + last.day, 20991231);
  // Just below `start` the year stays 1995 and the day comes out as 0; the result is not
  // 1994-12-31.
  EXPECT_EQ(before.year * 10000 + before.month * 100 + before.day, 19950100);
}

TEST(Calendar, RoundTripOverTheWholeRange) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Stepped once a day without daycalc, so a wrong count stops the test at the first day it is
  // off.
  uint32_t expect = start;
  for (int y = 1995; y <= 2099; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      int n = mdays[m - 1] + (m == 2 && leap);
      for (int d = 1; d <= n; ++d, ++expect) {
        uint32_t c =
            daycalc(static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d));
        ASSERT_EQ(c, expect) << y << "-" << m << "-" << d;
        Ymd back = date(c);
        ASSERT_EQ(back.year, y);
        ASSERT_EQ(back.month, m);
        ASSERT_EQ(back.day, d);
      }
    }
  }
  EXPECT_EQ(expect - start, total);
}

TEST(Calendar, DateOfWrappedCountEnds) {
  // A date change to the year 0000 gives a count that wraps; the search must
  // end, at the last year a 16-bit year holds.
  Ymd y0 = date(daycalc(0, 1, 1));
  EXPECT_EQ(y0.year, 32767);
  EXPECT_EQ(y0.month, 12);
}

}  // namespace
}  // namespace store

namespace store {
namespace {

TEST(Calendar, TypedDates) {
  EXPECT_EQ(typed_date("20261220"), daycalc(2026, 12, 20));
  EXPECT_EQ(typed_date("20000231"), daycalc(2000, 3, 2));  // counts on past the month's end
  // Eight digits are enough: month 0 and day 0 are passed on to daycalc.
  EXPECT_EQ(typed_date("00000000"), daycalc(0, 0, 0));
  // "2026-1-1" has eight characters too, so a check of the length alone would let it through.
  for (const char* bad : {"2026122", "2026122x", "", "20261220 ", "2026-1-1"})
    EXPECT_FALSE(typed_date(bad).has_value()) << bad;
}

}  // namespace
}  // namespace store

namespace store {
namespace {

TEST(Calendar, RealDays) {
  // The calendar decides, not the file's range: 1994-12-31 is real, 2100-02-29 is not.
  struct Case {
    int y, m, d;
    bool real;
  } cases[] = {
      {2026, 11, 30, true}, {2026, 11, 31, false}, {2026, 2, 29, false}, {2028, 2, 29, true},
      {2000, 2, 29, true},  {2100, 2, 29, false},  {2026, 13, 1, false}, {2026, 12, 0, false},
      {2026, 0, 10, false}, {1994, 12, 31, true},  {2026, 12, 31, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(real_day({int16_t(c.y), int16_t(c.m), int16_t(c.d)}), c.real)
        << c.y << "-" << c.m << "-" << c.d;
  // Every day the file holds is a real day.
  for (uint32_t i = start; i < start + total; ++i) ASSERT_TRUE(real_day(date(i))) << i;
}

}  // namespace
}  // namespace store
