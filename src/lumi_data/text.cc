/*
 * Formats day numbers, counted from store::start, as dates, and pads strings with blanks on either
 * side, measuring width in bytes rather than in characters.
 */
#include "lumi_data/text.h"

#include <cstdio>

#include "store/calendar.h"

namespace lumi_data {

std::string ymd(uint32_t day) {
  store::Ymd d = store::date(store::start + day);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string rpad(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace lumi_data
