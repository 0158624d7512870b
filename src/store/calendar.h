// Calendar arithmetic: absolute day counts and the day numbers that index
// the data file.
#pragma once
#include <cstdint>
#include <optional>

namespace store {

/// Absolute day count of a date, proleptic Gregorian, 0001-01-01 = 1.
/// Accepts month 13, day 0 and days past a month's end without a check;
/// they count on into the neighbouring month. A negative result wraps.
constexpr uint32_t daycalc(int16_t year, int16_t month, int16_t day) {
  int32_t i, j;
  if (month >= 3) {
    i = year;
    j = month + 1;
  } else {
    i = year - 1;
    j = month + 13;
  }
  // floor(365.25 i) and floor(30.6 j) in integers, so no product is lost
  // to rounding.
  auto floordiv = [](int64_t n, int64_t d) {
    return n / d - ((n % d != 0) && ((n < 0) != (d < 0)));
  };
  int64_t r = floordiv(int64_t{1461} * i, 4) + floordiv(int64_t{306} * j, 10) + day - i / 100 +
              i / 400 - 428;
  return static_cast<uint32_t>(r);
}

/// Day counts fixed for the whole run.
inline constexpr uint32_t start = daycalc(1995, 1, 1);                  // 728294
inline constexpr uint32_t total = daycalc(2100, 1, 1) - start;          // 38351 day records
inline constexpr uint32_t old_file_days = daycalc(2000, 1, 1) - start;  // 1826 in the old file

struct Ymd {
  int16_t year, month, day;
};

/// The calendar date of an absolute day count, found by stepping forward
/// from 1995. Counts before 1995-01-01 give 1995/01 with a day of 0 or less;
/// counts past the years a 16-bit year can reach stop at year 32767.
Ymd date(uint32_t i);

/// An answer typed as yyyymmdd, read by position. Only eight digits make a
/// date: a shorter answer would be read together with the stale bytes an
/// input field leaves behind its terminator. The date itself is not checked.
std::optional<Ymd> typed_ymd(const char* t);

/// Whether `d` is a day of the calendar: a month 1..12 and a day of it.
bool real_day(Ymd d);

/// The absolute day count of an answer typed as yyyymmdd (`typed_ymd`). A
/// month or day past its end counts on as `daycalc` does.
std::optional<uint32_t> typed_date(const char* t);

/// The day number of date `d`, the index of its day record: 0 for
/// 1995-01-01. Dates before then wrap to numbers past the file's last day.
constexpr uint32_t day_number(Ymd d) { return daycalc(d.year, d.month, d.day) - start; }

/// Today's local date, from the system clock (which faketime can set): the
/// one place every program and engine learns what day it is.
Ymd local_today();

}  // namespace store
