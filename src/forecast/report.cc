#include "forecast/report.h"

#include <charconv>

#include "store/calendar.h"
#include "store/datafile.h"
#include "store/pvalue.h"

namespace forecast {

namespace {

constexpr int rule = 78;  // the rule lines keep this length whatever the period
constexpr int cell = 7;   // one day's cell: "1/300  "

// The fields are written by hand, as printf's "%*d", "%0*d", "%22s" and
// "%5.1f" would write them: an all-machines run writes some ten thousand
// of them, and printf took most of the report's time.

// Writes `v` in decimal right-aligned to `width`, with spaces or with zeros
// after the sign when `fill` is '0', so that it ends just before `end`;
// returns where it starts. Up to 11 bytes, or `width`, before `end` are used.
char* right_aligned(char* end, int v, int width, char fill) {
  char* p = end;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char* const field = end - width;
  if (fill == '0')
    while (p > field + (v < 0)) *--p = '0';
  if (v < 0) *--p = '-';
  while (p > field) *--p = ' ';
  return p;
}

void put_int(std::string& r, int v, int width, char fill = ' ') {
  char buf[16];
  char* const end = buf + sizeof buf;
  const char* p = right_aligned(end, v, width, fill);
  r.append(p, static_cast<size_t>(end - p));
}

// A value cell: "1/%3d  ".
void put_value(std::string& r, int16_t v) {
  char buf[20];
  char* const end = buf + sizeof buf;
  end[-2] = end[-1] = ' ';
  char* p = right_aligned(end - 2, store::pvalue(v), 3, ' ');
  *--p = '/';
  *--p = '1';
  r.append(p, static_cast<size_t>(end - p));
}

// The heading's name: "%22s", right-aligned; a longer one is not cut.
void put_name(std::string& r, std::string_view name) {
  if (name.size() < store::name_len) r.append(store::name_len - name.size(), ' ');
  r += name;
}

// The end of a row: the following value and its reliability.
void put_tail(std::string& r, int16_t value, float percent) {
  r += ' ';
  put_value(r, value);
  put_reliability(r, percent);
  r += '\n';
}

// "実戦データ%2d   ", the start of table row `row`.
void put_row_label(std::string& r, int row) {
  r += "実戦データ";
  put_int(r, row, 2);
  r += "   ";
}

}  // namespace

// to_chars with a precision gives the digits printf's "%.1f" gives.
void put_reliability(std::string& r, float percent) {
  char buf[64];  // FLT_MAX has 39 digits before the point
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(percent),
                                 std::chars_format::fixed, 1);
  const int n = static_cast<int>(res.ptr - buf);
  if (n < 5) r.append(5 - n, ' ');
  r.append(buf, static_cast<size_t>(n));
  r += '%';
}

std::string report(const Search& s, std::string_view name, int32_t forecast_day, Column col) {
  const int16_t period = s.period;
  std::string r;
  r.reserve(2048);
  store::Ymd day = store::date(static_cast<uint32_t>(forecast_day));
  r += "\n《";
  put_name(r, name);
  r += "》 予想日 ";
  put_int(r, day.year, 4, '0');
  r += '/';
  put_int(r, day.month, 2, '0');
  r += '/';
  put_int(r, day.day, 2, '0');
  r += '\n';
  r.append(rule, '=');
  r += "\nＢＥＳＴ１５   ";
  for (int n = period; n >= 1; --n) {
    put_int(r, n, 0);
    r += "日前  ";
  }
  r += "予想日  信頼度\n";
  r.append(rule, '=');
  r += '\n';

  const Outcome o = outcome(s);
  int16_t row = 1;
  for (int32_t i = 0; i < o.shown; ++i) {
    const Candidate& c = s.candidates[i];
    put_row_label(r, row);
    // The window read forward from its start day; a holiday, or any value
    // below -1, takes no cell.
    int16_t cells = 0;
    for (size_t d = c.start; cells < period && d < col.size(); ++d) {
      int16_t v = col[d];
      if (v > 0) {
        put_value(r, v);
        ++cells;
      } else if (v == store::no_entry) {
        r += "-----  ";
        ++cells;
      }
    }
    // A row that meets the end of the data file is filled with blank cells,
    // so its following value and reliability stay in their columns.
    for (; cells < period; ++cells) r.append(cell, ' ');
    put_tail(r, c.following, reliability(period, c.score));
    ++row;
  }
  for (int16_t empty = row; empty <= best; ++empty) {
    put_row_label(r, empty);
    r += '\n';
  }

  r.append(rule, '-');
  r += "\n予想データ     ";
  for (int pos = period - 1; pos >= 0; --pos) {
    if (s.recent[pos] != 0)
      put_value(r, s.recent[pos]);
    else
      r += "-----  ";
  }
  if (o.value)
    put_tail(r, static_cast<int16_t>(*o.value), o.mean);
  else
    r += "------  ------\n";
  r.append(rule, '=');
  r += '\n';
  return r;
}

}  // namespace forecast
