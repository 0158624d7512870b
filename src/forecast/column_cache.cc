#include "forecast/column_cache.h"

#include <algorithm>

namespace forecast {

store::Status History::load(const store::DataFile& data) {
  return data.view_records(store::total, recs_);
}

store::Status History::load_for(const store::DataFile& data, uint32_t today) {
  // Days after today are normally all no entry, so a few weeks of them
  // are plenty; holidays typed in ahead may need more.
  constexpr uint32_t ahead = 64;
  const uint32_t n =
      static_cast<uint32_t>(std::min<uint64_t>(store::total, uint64_t{today} + 1 + ahead));
  store::Status s = data.view_records(n, recs_);
  if (!s || n == store::total) return s;
  // A window, its following value and a row of the report read no further
  // past today than the machine's `maxdays`-th day with a value or no
  // entry (a day that takes a cell).
  for (int m = 0; m < store::machines; ++m) {
    Column c = column(m);
    int cells = 0;
    for (size_t d = size_t{today} + 1; d < c.size() && cells < maxdays; ++d)
      cells += c[d] > 0 || c[d] == store::no_entry;
    if (cells < maxdays) return data.view_records(store::total, recs_);
  }
  return s;
}

void History::copy_columns(int first, int count, std::vector<int16_t>& out) const {
  std::span<const store::DayRecord> r = recs_.records();
  const size_t days = r.size();
  out.resize(days * static_cast<size_t>(count));
  for (size_t d = 0; d < days; ++d)
    for (int j = 0; j < count; ++j) out[static_cast<size_t>(j) * days + d] = r[d].odds[first + j];
}

Column History::column(int m) const {
  std::span<const store::DayRecord> r = recs_.records();
  if (r.empty()) return {};
  // The records are the file's bytes, 66 values after another for each day.
  return {reinterpret_cast<const int16_t*>(r.data()) + m, r.size(), store::machines};
}

}  // namespace forecast
