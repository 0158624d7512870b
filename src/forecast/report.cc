#include "forecast/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "store/calendar.h"
#include "store/datafile.h"
#include "store/pvalue.h"

namespace forecast {

namespace {

constexpr int rule = 78;  // the rule lines keep this length whatever j is
constexpr int cell = 7;   // one day's cell: "1/300  "

// Every piece of the report is short: one field at a time.
__attribute__((format(printf, 2, 3))) void put(std::string& r, const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) r.append(buf, std::min<size_t>(n, sizeof buf - 1));
}

}  // namespace

std::string report(const Search& s, const char* name, int32_t ld, Column col) {
  const int16_t j = s.days;
  std::string r;
  r.reserve(2048);
  store::Ymd day = store::date(static_cast<uint32_t>(ld));
  put(r, "\n《%22s》 予想日 %04d/%02d/%02d\n", name, day.year, day.month, day.day);
  r.append(rule, '=');
  r += "\nＢＥＳＴ１５   ";
  for (int n = j; n >= 1; --n) put(r, "%d日前  ", n);
  r += "予想日  信頼度\n";
  r.append(rule, '=');
  r += '\n';

  const Outcome o = outcome(s);
  int16_t k = 1;
  for (int32_t i = 0; i < o.shown; ++i) {
    const str2& b = s.cands[i];
    put(r, "実戦データ%2d   ", k);
    // The window read forward from its start day; a holiday, or any value
    // below -1, takes no cell.
    int16_t cells = 0;
    for (size_t d = b.rec; cells < j && d < col.size(); ++d) {
      int16_t v = col[d];
      if (v > 0) {
        put(r, "1/%3d  ", store::pvalue(v));
        ++cells;
      } else if (v == store::no_entry) {
        r += "-----  ";
        ++cells;
      }
    }
    // A row that meets the end of the data file is filled with blank cells,
    // so its following value and reliability stay in their columns.
    for (; cells < j; ++cells) r.append(cell, ' ');
    put(r, " 1/%3d  %5.1f%%\n", store::pvalue(b.kakuritu), static_cast<double>(sinrai(j, b.sub)));
    ++k;
  }
  for (int16_t e = k; e <= best; ++e) put(r, "実戦データ%2d   \n", e);

  r.append(rule, '-');
  r += "\n予想データ     ";
  for (int pos = j - 1; pos >= 0; --pos) {
    if (s.cmp[pos] != 0)
      put(r, "1/%3d  ", store::pvalue(s.cmp[pos]));
    else
      r += "-----  ";
  }
  if (o.value)
    put(r, " 1/%3d  %5.1f%%\n", store::pvalue(static_cast<int16_t>(*o.value)),
        static_cast<double>(o.mean));
  else
    r += "------  ------\n";
  r.append(rule, '=');
  r += '\n';
  return r;
}

}  // namespace forecast
