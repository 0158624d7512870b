#include "store/calendar.h"

namespace store {

Ymd date(uint32_t i) {
  int16_t year = 1995, month = 1, day = 0;
  while (year < 32767 && i > daycalc(static_cast<int16_t>(year + 1), month, day)) ++year;
  while (month < 12 && i > daycalc(year, static_cast<int16_t>(month + 1), day)) ++month;
  day = static_cast<int16_t>(i - daycalc(year, month, 0));
  return {year, month, day};
}

std::optional<uint32_t> typed_date(const char* t) {
  for (int k = 0; k < 8; ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  if (t[8] != 0) return std::nullopt;
  auto d = [&](int k) { return t[k] - '0'; };
  return daycalc(static_cast<int16_t>(1000 * d(0) + 100 * d(1) + 10 * d(2) + d(3)),
                 static_cast<int16_t>(10 * d(4) + d(5)), static_cast<int16_t>(10 * d(6) + d(7)));
}

}  // namespace store
