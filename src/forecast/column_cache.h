// The machines' histories as the forecast reads them: the day records in
// one read, each machine's values laid out day after day.
#pragma once
#include <vector>

#include "forecast/search.h"
#include "store/datafile.h"

namespace forecast {

class History {
 public:
  /// Reads every day record of the data file at once.
  store::Status load();
  /// Reads the day records that a forecast with history up to `today` can
  /// look at: the days through `today`, and after it as far as a window or
  /// a row of the report can reach. Every forecast from these columns is
  /// the one the whole file gives.
  store::Status load_for(uint32_t today);
  /// Machine m's values from day 0 through the last day read; taken out of
  /// the records on first use. Calls for different machines may run at the
  /// same time.
  Column column(int m);

 private:
  std::vector<store::str1> recs_;
  std::vector<int16_t> cols_[store::machines];
};

}  // namespace forecast
