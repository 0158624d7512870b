// The machines' histories as the forecast reads them: the whole data file
// in one read, each machine's values laid out day after day.
#pragma once
#include <vector>

#include "forecast/search.h"
#include "store/datafile.h"

namespace forecast {

class History {
 public:
  /// Reads every day record of the data file at once.
  store::Status load();
  /// Machine m's values from day 0 through the last day of the file; taken
  /// out of the records on first use.
  Column column(int m);
  /// Takes every machine's values out in one pass over the records, far
  /// cheaper than one pass per machine when all of them are wanted.
  void split();

 private:
  std::vector<store::str1> recs_;
  std::vector<int16_t> cols_[store::machines];
};

}  // namespace forecast
