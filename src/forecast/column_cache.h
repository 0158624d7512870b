// The machines' histories as the forecast reads them: the day records,
// mapped from the file where they can be, each machine's values read among
// them in place.
#pragma once
#include <vector>

#include "forecast/search.h"
#include "store/datafile.h"

namespace forecast {

class History {
 public:
  /// Takes every day record of `data`.
  store::Status load(const store::DataFile& data);
  /// Takes the day records that a forecast with history up to `today` can
  /// look at: the days through `today`, and after it as far as a window or
  /// a row of the report can reach. Every forecast from these columns is
  /// the one the whole file gives.
  store::Status load_for(const store::DataFile& data, uint32_t today);
  /// Machine m's values from day 0 through the last day taken. Only reads:
  /// any number of threads may call it, and read what it gives, at once.
  Column column(int m) const;
  /// The values of machines first .. first+count-1 into `out`, one column
  /// after another, in one pass over the records: as many values each as
  /// `column` gives.
  void copy_columns(int first, int count, std::vector<int16_t>& out) const;
  /// Whether everything read from the columns so far was the file's: a
  /// failure once the file was cut short under them. A forecast worked out
  /// from them is shown only when they are still intact after it.
  store::Status intact() const { return recs_.intact(); }

 private:
  store::RecordView recs_;
};

}  // namespace forecast
