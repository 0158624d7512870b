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
  d = v == store::no_entry ? 999 : d;
  return saturating(s, d);
}

inline void put(int16_t* out, u16x8 s) {
  s = s > 32767 ? 32767 : s;
  memcpy(out, &s, sizeof s);
}

}  // namespace

void pattern(Column col, uint32_t i, int16_t k, int16_t* cmp) {
  int16_t days = 0;
  // Walks back from day i; the walk may go past day 0 when the history is
  // shorter than the pattern.
  for (int64_t d = i; days < k; --d) {
    if (d < 0) {
      cmp[days++] = 0;
      continue;
    }
    int16_t v = static_cast<size_t>(d) < col.size() ? col[d] : store::no_entry;
    if (v == store::holiday) continue;
    cmp[days++] = v == store::no_entry ? static_cast<int16_t>(0) : v;
  }
}

size_t windows(Column col, uint32_t today, int16_t k, Entries& e) {
  if (k < 1 || today < static_cast<uint32_t>(k)) return 0;  // no start day at all
  const uint32_t last = today - k;                          // the last start day

  // A holiday takes no position in a window, and a window cannot start on
  // one: only the other days matter, so take them out once. The window of
  // the p-th of them is then entries p .. p+k-1, and entry p+k holds its
  // following value. Each day is written in place and kept by moving on,
  // which costs no branch on the values.
  const size_t end = std::min<size_t>(col.size(), size_t{today} + 1);
  // Only ever made larger: the scratch of the last machine is overwritten,
  // not cleared again.
  if (e.w.size() < end + block + k) {
    e.w.resize(end + block + k);
    e.at.resize(end + block + k);
  }
  int16_t* const w = e.w.data();
  uint32_t* const at = e.at.data();
  size_t have = 0;
  for (size_t d = 0; d < end; ++d) {
    w[have] = col[d];
    at[have] = static_cast<uint32_t>(d);
    have += col[d] != store::holiday;
  }
  // Entries up to day `last` lie on a possible start day; the days after
  // `today` are read only as far as the last windows need them.
  const size_t starts =
      std::upper_bound(at, at + have, last) - at;  // at[] rises: the first after `last`
  for (size_t d = end; d < col.size() && have < starts + k; ++d) {
    if (col[d] == store::holiday) continue;
    if (have == e.w.size()) {
      e.w.resize(have * 2);
      e.at.resize(have * 2);
    }
    e.w[have] = col[d];
    e.at[have] = static_cast<uint32_t>(d);
    ++have;
  }
  // A window needs k entries and one more for its following value; one that
  // runs into the end of the file gives no candidate.
  const size_t n = have > static_cast<size_t>(k) ? std::min(starts, have - k) : 0;

  // The entries past the end are padding for the last block, never used.
  const size_t padded = (n + block - 1) / block * block;
  const size_t len = std::max(have, padded + k);
  if (e.w.size() < len) {
    e.w.resize(len);
    e.at.resize(len);
  }
  std::fill(e.w.begin() + static_cast<ptrdiff_t>(have), e.w.begin() + static_cast<ptrdiff_t>(len),
            store::no_entry);
  return n;
}

void scan(Column col, uint32_t today, int16_t k, const int16_t* cmp, std::vector<str2>& out) {
  out.clear();
  Entries e;
  const size_t n = windows(col, today, k, e);
  std::vector<int16_t> sc((n + block - 1) / block * block);
  score(e.w.data(), n, k, cmp, sc.data());
  out.reserve(n);
  for (size_t p = 0; p < n; ++p) {
    int16_t following = e.w[p + k];
    if (following == store::no_entry) continue;
    out.push_back({e.at[p], sc[p], following});
  }
}

void score(const int16_t* w, size_t n, int16_t k, const int16_t* cmp, int16_t* score) {
  // Eight windows to a vector, four vectors at a time so that their sums
  // do not wait on one another.
  const size_t padded = (n + block - 1) / block * block;
  for (size_t p0 = 0; p0 < padded; p0 += block) {
    u16x8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int16_t pos = 0; pos < k; ++pos) {
      const int16_t* q = w + p0 + pos;
      const i16x8 c = i16x8{} + cmp[k - 1 - pos];  // windows and pattern both run forward in time
      s0 = add(s0, q, c);
      s1 = add(s1, q + 8, c);
      s2 = add(s2, q + 16, c);
      s3 = add(s3, q + 24, c);
    }
    put(score + p0, s0);
    put(score + p0 + 8, s1);
    put(score + p0 + 16, s2);
    put(score + p0 + 24, s3);
  }
}

void search(Column col, uint32_t i, int16_t k, uint32_t today, Search& s) {
  s.days = k;
  pattern(col, i, k, s.cmp);
  // Scratch kept from one machine to the next: a forecast of every machine
  // would otherwise spend much of its time getting and clearing memory.
  thread_local Entries e;
  thread_local std::vector<int16_t> sc;
  const size_t n = windows(col, today, k, e);
  sc.resize((n + block - 1) / block * block);
  score(e.w.data(), n, k, s.cmp, sc.data());
  s.max = sort_best(sc.data(), e.w.data() + k, e.at.data(), n, s.cands);
}

}  // namespace forecast
