/*
 * Formats one machine's days into a string and passes it to a sink, reporting success as a bool.
 * The records come from the DataFile passed in, read in one call before formatting starts. A read
 * that fails therefore never leaves a partial page behind.
 */
#include "reference/page.h"

#include <algorithm>
#include <vector>

#include "dialog_kit/shown.h"
#include "platform/console.h"
#include "platform/sink.h"
#include "store/calendar.h"
#include "store/datafile.h"
#include "store/pvalue.h"

namespace reference {

std::optional<std::string> page(const store::DataFile& data, int16_t num, uint32_t top) {
  using store::total;
  uint32_t have = top < total ? std::min<uint32_t>(page_days, total - top) : 0;
  std::vector<store::DayRecord> days;
  if (have > 0 && !dialog_kit::shown_ok(data.read_records(top, have, days))) return std::nullopt;

  std::string s = platform::format("《%22s》\n\n", data.name(num));
  for (uint32_t k = 0; k < page_days; ++k) {
    if (k < have) {
      store::Ymd t = store::date(top + k + store::start);
      int16_t v = days[k].odds[num];
      if (v <= 0) {
        s += platform::format("%04d/%02d/%02d  [-----]  ", t.year, t.month, t.day);
      } else {
        int16_t w = store::pvalue(v);
        s += platform::format("%04d/%02d/%02d  [1/%3d]  ", t.year, t.month, t.day, w);
        s.append(w / 17, '*');
      }
    }
    // Also runs for days past the data, so the page keeps its length.
    s += '\n';
  }
  return s;
}

bool history(const store::DataFile& data, const std::string& sink, int16_t num, uint32_t top,
             bool page_feed) {
  std::optional<std::string> p = page(data, num, top);
  // The && skips emit when there is no page to dereference, so a failed read returns false just as
  // a failed emit does.
  return p && platform::emit(sink, "w", *p, page_feed);
}

}  // namespace reference
