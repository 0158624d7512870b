// The pattern search: a machine's latest values as the recent pattern, and
// every stretch of its history scored against it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace forecast {

/// One candidate window of a machine's history.
struct Candidate {
  uint32_t start;     // day number of the window's first day
  int16_t score;      // difference from the recent pattern, 0..32767
  int16_t following;  // the value of the first non-holiday day after the window
};

/// The longest outlook period, and so the longest recent pattern.
inline constexpr int16_t maxdays = 7;
/// The number of rows of the report: the only candidates anyone reads.
inline constexpr int32_t best = 15;
/// What a no-entry day in a window adds to its score.
inline constexpr int32_t no_entry_score = 999;

/// One machine's odds values, day 0 first, through the data file's last
/// day: values one after another, or one machine's values among the day
/// records as they lie in the file, every `stride`-th of them.
class Column {
 public:
  Column() = default;
  Column(std::span<const int16_t> v) : p_(v.data()), n_(v.size()) {}
  Column(const std::vector<int16_t>& v) : Column(std::span<const int16_t>(v)) {}
  Column(const int16_t* first, size_t n, size_t stride) : p_(first), n_(n), stride_(stride) {}
  int16_t operator[](size_t d) const { return p_[d * stride_]; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }

 private:
  const int16_t* p_ = nullptr;
  size_t n_ = 0;
  size_t stride_ = 1;
};

/// The first stage of a machine's forecast, as the report needs it.
struct Search {
  int16_t recent[maxdays] = {};       // recent pattern, newest first; 0 for no entry
  int16_t period = 0;                 // positions in the pattern: the outlook period
  int32_t count = 0;                  // number of candidates
  std::vector<Candidate> candidates;  // the first min(count, 15) in final order, maybe more
};

/// A machine's values in day order with the holidays taken out, as the
/// windows read them.
struct Entries {
  std::vector<int16_t> values;  // the values, then no entry as far as the padding goes
  std::vector<uint32_t> days;   // the day of each value
};                              // either may be longer: what lies beyond is not theirs

/// The recent pattern: the `period` latest non-holiday days from day
/// `last_day` back, newest first. A no-entry day and a position before day 0
/// hold 0.
void pattern(Column col, uint32_t last_day, int16_t period, int16_t* recent);

/// Scores are worked out for this many windows at a time.
inline constexpr size_t block = 32;

/// The difference scores from the recent pattern `recent` (`period`
/// positions, newest first), held at 32767, of the windows that start at
/// entries 0 .. n-1 of `entries`: a machine's values in day order with the
/// holidays taken out, so that the window of entry p is entries
/// p .. p+period-1. `entries` must hold n rounded up to `block`, plus
/// period - 1, values; `scores` gets n rounded up to `block` scores, the
/// ones past n meaningless.
void score(const int16_t* entries, size_t n, int16_t period, const int16_t* recent,
           int16_t* scores);

/// The entries of `col` that the windows of start days 0 .. `today` -
/// `period` read, into `e`: `e.values` holds them padded as `score` needs,
/// over whatever `e` held before. Returns n, the number of windows with
/// room for a following value after them.
size_t windows(Column col, uint32_t today, int16_t period, Entries& e);

/// The first stage of a forecast over `period` positions for the day after
/// day `last_day`: the recent pattern, every window up to `today` scored
/// against it, and the candidates sorted as far as the report reads them.
void search(Column col, uint32_t last_day, int16_t period, uint32_t today, Search& s);

}  // namespace forecast
