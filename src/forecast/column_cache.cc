#include "forecast/column_cache.h"

#include <algorithm>

namespace forecast {

namespace {

// Whether every machine has, in records after day `today`, at least `need`
// days that take a cell of a window (a value or no entry): a window, its
// following value and a row of the report never read past that many.
bool reach_past(const std::vector<store::str1>& recs, uint32_t today, int need) {
  for (int m = 0; m < store::machines; ++m) {
    int cells = 0;
    for (size_t d = size_t{today} + 1; d < recs.size() && cells < need; ++d) {
      const int16_t v = recs[d].kakuritu[m];
      cells += v > 0 || v == store::no_entry;
    }
    if (cells < need) return false;
  }
  return true;
}

}  // namespace

store::Status History::load() {
  for (auto& c : cols_) c.clear();
  return store::read_records(0, store::total, recs_);
}

store::Status History::load_for(uint32_t today) {
  for (auto& c : cols_) c.clear();
  // Days after today are normally all no entry, so a few weeks of them
  // are plenty; holidays typed in ahead may need more.
  constexpr uint32_t ahead = 64;
  const uint32_t n =
      static_cast<uint32_t>(std::min<uint64_t>(store::total, uint64_t{today} + 1 + ahead));
  store::Status s = store::read_records(0, n, recs_);
  if (!s || n == store::total || reach_past(recs_, today, maxdays)) return s;
  return store::read_records(0, store::total, recs_);
}

Column History::column(int m) {
  std::vector<int16_t>& c = cols_[m];
  if (c.size() != recs_.size()) {
    c.resize(recs_.size());
    for (size_t d = 0; d < recs_.size(); ++d) c[d] = recs_[d].kakuritu[m];
  }
  return c;
}

}  // namespace forecast
