#include "store/calendar.h"

namespace store {

Ymd date(uint32_t i) {
  int16_t year = 1995, month = 1, day = 0;
  while (year < 32767 && i > daycalc(static_cast<int16_t>(year + 1), month, day)) ++year;
  while (month < 12 && i > daycalc(year, static_cast<int16_t>(month + 1), day)) ++month;
  day = static_cast<int16_t>(i - daycalc(year, month, 0));
  return {year, month, day};
}

}  // namespace store
