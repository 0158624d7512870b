#include "forecast/column_cache.h"

namespace forecast {

store::Status History::load() {
  for (auto& c : cols_) c.clear();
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

void History::split() {
  for (auto& c : cols_) c.resize(recs_.size());
  for (size_t d = 0; d < recs_.size(); ++d)
    for (int m = 0; m < store::machines; ++m) cols_[m][d] = recs_[d].kakuritu[m];
}

}  // namespace forecast
