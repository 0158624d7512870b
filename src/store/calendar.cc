/*
 * Turns day counts back into dates, reads dates typed as eight digits and gives today's date.
 * typed_date does not consult real_day, so 20260231 counts on to 3 March.
 */
#include "store/calendar.h"

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

namespace store {

Ymd date(uint32_t i) {
  int16_t year = 1995, month = 1, day = 0;
  while (year < 32767 && i > daycalc(static_cast<int16_t>(year + 1), month, day)) ++year;
  while (month < 12 && i > daycalc(year, static_cast<int16_t>(month + 1), day)) ++month;
  // Day 0 of a month is the last day before it, so the difference is the day of the month: 728294
  // - 728293 gives 1 for 1995-01-01.
  day = static_cast<int16_t>(i - daycalc(year, month, 0));
  return {year, month, day};
}

std::optional<Ymd> typed_ymd(const char* t) {
  // Stopping at the first character that is no digit, the terminator included, keeps the loop from
  // reading past a short answer.
  for (int k = 0; k < 8; ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  if (t[8] != 0) return std::nullopt;
  auto d = [&](int k) { return t[k] - '0'; };
  return Ymd{static_cast<int16_t>(1000 * d(0) + 100 * d(1) + 10 * d(2) + d(3)),
             static_cast<int16_t>(10 * d(4) + d(5)), static_cast<int16_t>(10 * d(6) + d(7))};
}

bool real_day(Ymd d) {
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  static constexpr int16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= days[d.month - 1] + (d.month == 2 && leap);
}

std::optional<uint32_t> typed_date(const char* t) {
  std::optional<Ymd> d = typed_ymd(t);
  if (!d) return std::nullopt;
  return daycalc(d->year, d->month, d->day);
}

Ymd local_today() {
  const platform::LocalDate t = platform::local_date();
  // A year a 16-bit year cannot hold stays on its side of the file's years.
  const int year = std::clamp<int>(t.year, INT16_MIN, INT16_MAX);
  return {static_cast<int16_t>(year), static_cast<int16_t>(t.month), static_cast<int16_t>(t.day)};
}

}  // namespace store
