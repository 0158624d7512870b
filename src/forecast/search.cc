#include "forecast/search.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "forecast/sort.h"
#include "store/datafile.h"

namespace forecast {

namespace {

// The scores in 16-bit lanes: |v - c| of two 16-bit values always fits in
// 16 unsigned bits, and a sum that saturates at 65535 and is then held at
// 32767 is exactly the sum held at 32767.
using u16x8 = uint16_t __attribute__((vector_size(16)));
using i16x8 = int16_t __attribute__((vector_size(16)));

inline u16x8 saturating(u16x8 a, u16x8 b) {
#ifdef __SSE2__
  return reinterpret_cast<u16x8>(
      _mm_adds_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
  u16x8 t = a + b;
  return t < a ? 0xFFFF : t;
#endif
}

// s plus the distances of the eight values at `q` from `c`, 999 for no entry.
inline u16x8 add(u16x8 s, const int16_t* q, i16x8 c) {
  i16x8 v;
  memcpy(&v, q, sizeof v);
  u16x8 d = reinterpret_cast<u16x8>(v > c ? v : c) - reinterpret_cast<u16x8>(v > c ? c : v);
  d = v == store::no_entry ? no_entry_score : d;
  return saturating(s, d);
}

inline void put(int16_t* out, u16x8 s) {
  s = s > 32767 ? 32767 : s;
  memcpy(out, &s, sizeof s);
}

}  // namespace

void pattern(Column col, uint32_t last_day, int16_t period, int16_t* recent) {
  int16_t filled = 0;
  // Walks back from the last day; the walk may go past day 0 when the
  // history is shorter than the pattern.
  for (int64_t d = last_day; filled < period; --d) {
    if (d < 0) {
      recent[filled++] = 0;
      continue;
    }
    int16_t v = static_cast<size_t>(d) < col.size() ? col[d] : store::no_entry;
    if (v == store::holiday) continue;
    recent[filled++] = v == store::no_entry ? static_cast<int16_t>(0) : v;
  }
}

size_t windows(Column col, uint32_t today, int16_t period, Entries& e) {
  if (period < 1 || today < static_cast<uint32_t>(period)) return 0;  // no start day at all
  const uint32_t last = today - period;                               // the last start day

  // A holiday takes no position in a window, and a window cannot start on
  // one: only the other days matter, so take them out once. The window of
  // the p-th of them is then entries p .. p+period-1, and entry p+period
  // holds its following value. Each day is written in place and kept by
  // moving on, which costs no branch on the values.
  const size_t end = std::min<size_t>(col.size(), size_t{today} + 1);
  // Only ever made larger: the scratch of the last machine is overwritten,
  // not cleared again.
  if (e.values.size() < end + block + period) {
    e.values.resize(end + block + period);
    e.days.resize(end + block + period);
  }
  int16_t* const values = e.values.data();
  uint32_t* const days = e.days.data();
  size_t have = 0;
  for (size_t d = 0; d < end; ++d) {
    values[have] = col[d];
    days[have] = static_cast<uint32_t>(d);
    have += col[d] != store::holiday;
  }
  // Entries up to day `last` lie on a possible start day; the days after
  // `today` are read only as far as the last windows need them.
  const size_t starts =
      std::upper_bound(days, days + have, last) - days;  // days[] rises: the first after `last`
  for (size_t d = end; d < col.size() && have < starts + period; ++d) {
    if (col[d] == store::holiday) continue;
    if (have == e.values.size()) {
      e.values.resize(have * 2);
      e.days.resize(have * 2);
    }
    e.values[have] = col[d];
    e.days[have] = static_cast<uint32_t>(d);
    ++have;
  }
  // A window needs `period` entries and one more for its following value;
  // one that runs into the end of the file gives no candidate.
  const size_t n = have > static_cast<size_t>(period) ? std::min(starts, have - period) : 0;

  // The entries past the end are padding for the last block, never used.
  const size_t padded = (n + block - 1) / block * block;
  const size_t len = std::max(have, padded + period);
  if (e.values.size() < len) {
    e.values.resize(len);
    e.days.resize(len);
  }
  std::fill(e.values.begin() + static_cast<ptrdiff_t>(have),
            e.values.begin() + static_cast<ptrdiff_t>(len), store::no_entry);
  return n;
}

void score(const int16_t* entries, size_t n, int16_t period, const int16_t* recent,
           int16_t* scores) {
  // Eight windows to a vector, four vectors at a time so that their sums
  // do not wait on one another.
  const size_t padded = (n + block - 1) / block * block;
  for (size_t p0 = 0; p0 < padded; p0 += block) {
    u16x8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int16_t pos = 0; pos < period; ++pos) {
      const int16_t* q = entries + p0 + pos;
      // Windows run forward in time, the pattern backward.
      const i16x8 c = i16x8{} + recent[period - 1 - pos];
      s0 = add(s0, q, c);
      s1 = add(s1, q + 8, c);
      s2 = add(s2, q + 16, c);
      s3 = add(s3, q + 24, c);
    }
    put(scores + p0, s0);
    put(scores + p0 + 8, s1);
    put(scores + p0 + 16, s2);
    put(scores + p0 + 24, s3);
  }
}

void search(Column col, uint32_t last_day, int16_t period, uint32_t today, Search& s) {
  s.period = period;
  pattern(col, last_day, period, s.recent);
  // Scratch kept from one machine to the next: a forecast of every machine
  // would otherwise spend much of its time getting and clearing memory.
  thread_local Entries e;
  thread_local std::vector<int16_t> scores;
  const size_t n = windows(col, today, period, e);
  scores.resize((n + block - 1) / block * block);
  score(e.values.data(), n, period, s.recent, scores.data());
  s.count = sort_best(scores.data(), e.values.data() + period, e.days.data(), n, s.candidates);
}

}  // namespace forecast
