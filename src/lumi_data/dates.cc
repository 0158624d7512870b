/*
 * Turns typed dates into day numbers counted from store::start, and machine lists into bit sets.
 * Both cut the text into pieces and leave the digits to parse_number, so signs, blanks and stray
 * characters are refused in one place. Failure is nullopt throughout, with no partial result.
 */
#include "lumi_data/dates.h"

#include "store/calendar.h"

namespace lumi_data {

// The length limit is also what keeps n from overflowing; up to 18 digits fit in int64_t.
std::optional<int64_t> parse_number(std::string_view t, size_t digits) {
  if (t.empty() || t.size() > digits) return std::nullopt;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<int32_t> parse_date(std::string_view t) {
  std::optional<int64_t> y, m, d;
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string_view::npos) {
    y = parse_number(t.substr(0, 4));
    m = parse_number(t.substr(4, 2));
    d = parse_number(t.substr(6, 2));
  } else {
    // The length is tested first because t[4] is read next. The second separator must equal the
    // first, so "2026-12/20" is refused.
    if (t.size() < 8 || (t[4] != '-' && t[4] != '/')) return std::nullopt;
    size_t second = t.find(t[4], 5);
    if (second == std::string_view::npos) return std::nullopt;
    y = parse_number(t.substr(0, 4), 4);
    m = parse_number(t.substr(5, second - 5), 2);
    d = parse_number(t.substr(second + 1), 2);
  }
  if (!y || !m || !d || *y < 1000 || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  auto year = static_cast<int16_t>(*y);
  auto month = static_cast<int16_t>(*m);
  // The month's length is the distance between two first days, so leap years need no table here:
  // for 2026-04-31 it is 30, and 31 is refused. For December the month passed is 13.
  uint32_t first = store::daycalc(year, month, 1);
  uint32_t next = store::daycalc(year, static_cast<int16_t>(month + 1), 1);
  if (*d > next - first) return std::nullopt;
  // Subtracted in 64 bits so that days before the start come out negative instead of wrapping:
  // 1994-12-31 gives -1.
  return static_cast<int32_t>(int64_t{first} + *d - 1 - int64_t{store::start});
}

std::optional<MachineSet> parse_machines(std::string_view t) {
  MachineSet set;
  while (true) {
    size_t comma = t.find(',');
    std::string_view item = t.substr(0, comma);
    size_t dash = item.find('-');
    std::optional<int64_t> lo = parse_number(item.substr(0, dash), 2);
    std::optional<int64_t> hi =
        dash == std::string_view::npos ? lo : parse_number(item.substr(dash + 1), 2);
    // The upper bound must hold before the loop, since bitset::set throws on a position out of
    // range. Overlapping items simply set the same bits again.
    if (!lo || !hi || *lo > *hi || *hi >= store::machines) return std::nullopt;
    for (int64_t m = *lo; m <= *hi; ++m) set.set(m);
    if (comma == std::string_view::npos) return set;
    t.remove_prefix(comma + 1);
  }
}

}  // namespace lumi_data
