#include "forecast/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "forecast/pvalue.h"
#include "platform/sink.h"
#include "shell/menu.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace forecast {

namespace {

constexpr int rule = 78;  // the rule lines keep this length whatever j is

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

std::string report(const std::string& str, std::span<const str2> tmpfp, int16_t num, int16_t j,
                   int32_t max, const int16_t* cmp, int32_t ld, Column col) {
  std::string r;
  r.reserve(2048);
  store::Ymd day = store::date(static_cast<uint32_t>(ld));
  put(r, "\n《%22s》 予想日 %04d/%02d/%02d\n", store::name[num], day.year, day.month, day.day);
  r.append(rule, '=');
  r += "\nＢＥＳＴ１５   ";
  for (int n = j; n >= 1; --n) put(r, "%d日前  ", n);
  r += "予想日  信頼度\n";
  r.append(rule, '=');
  r += '\n';

  int16_t k = 1;
  for (int32_t i = 0; i < max && static_cast<size_t>(i) < tmpfp.size(); ++i) {
    const str2& b = tmpfp[i];
    put(r, "実戦データ%2d   ", k);
    // The window read forward from its start day; a holiday, or any value
    // below -1, takes no cell.
    int16_t cells = 0;
    for (size_t d = b.rec; cells < j && d < col.size(); ++d) {
      int16_t v = col[d];
      if (v > 0) {
        put(r, "1/%3d  ", pvalue(v));
        ++cells;
      } else if (v == store::no_entry) {
        r += "-----  ";
        ++cells;
      }
    }
    // A row that meets the end of the data file is filled with blank cells,
    // so its following value and reliability stay in their columns.
    for (; cells < j; ++cells) r.append(7, ' ');
    float per = sinrai(j, b.sub);
    put(r, " 1/%3d  %5.1f%%\n", pvalue(b.kakuritu), static_cast<double>(per));
    if (++k == 16) break;
  }
  for (int16_t e = k; e <= 15; ++e) put(r, "実戦データ%2d   \n", e);

  r.append(rule, '-');
  r += "\n予想データ     ";
  for (int pos = j - 1; pos >= 0; --pos) {
    if (cmp[pos] != 0)
      put(r, "1/%3d  ", pvalue(cmp[pos]));
    else
      r += "-----  ";
  }
  // The forecast value: the mean following value of the reliable rows.
  Outcome o = outcome(tmpfp, j, max);
  if (o.value)
    put(r, " 1/%3d  %5.1f%%\n", pvalue(static_cast<int16_t>(*o.value)),
        static_cast<double>(o.mean));
  else
    r += "------  ------\n";
  r.append(rule, '=');
  r += '\n';
  if (shell::prt == 1 && str == "PRN") r += '\f';  // each printed report ends its page
  return r;
}

bool disp(const std::string& str, const char* mode, std::span<const str2> tmpfp, int16_t num,
          int16_t j, int32_t max, const int16_t* cmp, int32_t ld, Column col) {
  return platform::emit(str, mode, report(str, tmpfp, num, j, max, cmp, ld, col));
}

}  // namespace forecast
