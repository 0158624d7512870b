/*
 * Builds a page of days as one string, then hands it to a sink. The days are read before any
 * formatting, so a failed read makes history return without touching the sink. Otherwise the text
 * goes out in one emit call.
 */
#include "reference/history.h"

#include <algorithm>
#include <vector>

#include "forecast/pvalue.h"
#include "platform/console.h"
#include "platform/sink.h"
#include "shell/menu.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace reference {

std::optional<std::string> page(int16_t num, uint32_t top) {
  using store::total;
  // Testing top first keeps the unsigned subtraction from wrapping; with five days left, have is 5
  // and fifteen blank lines follow.
  uint32_t have = top < total ? std::min<uint32_t>(page_days, total - top) : 0;
  std::vector<store::str1> days;
  if (have > 0 && !store::read_records(top, have, days)) return std::nullopt;

  std::string s = platform::format("《%22s》\n\n", store::name[num]);
  for (uint32_t k = 0; k < page_days; ++k) {
    if (k < have) {
      store::Ymd t = store::date(top + k + store::start);
      int16_t v = days[k].kakuritu[num];
      if (v <= 0) {
        s += platform::format("%04d/%02d/%02d  [-----]  ", t.year, t.month, t.day);
      } else {
        int16_t w = forecast::pvalue(v);
        s += platform::format("%04d/%02d/%02d  [1/%3d]  ", t.year, t.month, t.day, w);
        // Integer division: a w of 350 gives 20 stars, below 17 none.
        s.append(w / 17, '*');
      }
    }
    s += '\n';
  }
  return s;
}

void history(const std::string& str, int16_t num, uint32_t top) {
  std::optional<std::string> p = page(num, top);
  if (!p) return;
  if (shell::prt == 1 && str == "PRN") *p += '\f';
  platform::emit(str, "w", *p);
}

}  // namespace reference
