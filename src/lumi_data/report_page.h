// The report page: the ranking for tomorrow, then per machine a chart of
// its values over a period with the backtest's forecasts beside them, as
// one self-contained HTML file (UTF-8, inline SVG, no script, nothing to
// fetch) that reads on a phone as well as on a desk.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lumi_data/judging.h"
#include "stats/outlook.h"

namespace lumi_data {

/// Where a chart puts a day and a value. Days run left to right, one step
/// each; values on a log scale, larger N higher, so that 1/150 and 1/2000
/// both keep room.
struct ChartScale {
  static constexpr double width = 480, height = 240;
  // The right margin holds the label of tomorrow's forecast, away from
  // the values.
  static constexpr double left = 50, right = 56, top = 10, bottom = 26;
  /// The least distance between two value labels: one line of their text.
  static constexpr double label_gap = 16;
  uint32_t first = 0, last = 0;  // the days at the two ends
  double lo = 100, hi = 1000;    // the values at the bottom and the top

  /// The scale for days first..last and values within lo..hi, widened to
  /// hold at least 1/100 to 1/1000 and to the round values (ticks) next
  /// outside lo and hi, so that no point stands beyond the last label.
  static ChartScale fit(uint32_t first, uint32_t last, double lo, double hi);
  double x(uint32_t day) const;
  double y(double n) const;
  /// The values labelled on the axis: round ones within the scale, the
  /// rounder first, none nearer another than label_gap; ascending.
  std::vector<double> ticks() const;
};

struct ReportRequest {
  std::span<const Machine> machines;
  uint32_t from = 0, to = 0;  // the charts' period, and their backtest's
  uint32_t today = 0;         // the ranking is for the day after
  int16_t k = 7;
  unsigned threads = 0;
  std::function<void(size_t done, size_t all)> progress;  // as for the backtest
  /// The statistics' outlook for the day after `today`, its machines in
  /// the order of `machines`: the page then leads with its ranking, draws
  /// each machine's recent interval and kept-class days, and says what the
  /// data can and cannot tell. None: the page as it was.
  const stats::ParlourOutlook* outlook = nullptr;
  stats::Options outlook_options;
};

/// The page, UTF-8.
std::string html_report(const ReportRequest& req);

}  // namespace lumi_data
