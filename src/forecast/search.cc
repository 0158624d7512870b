#include "forecast/search.h"

#include <algorithm>
#include <cstdlib>

#include "forecast/sort.h"
#include "store/datafile.h"

namespace forecast {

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

void scan(Column col, uint32_t today, int16_t k, const int16_t* cmp, std::vector<str2>& out) {
  out.clear();
  if (k < 1 || today < static_cast<uint32_t>(k)) return;  // no start day at all
  const uint32_t last = today - k;                        // the last start day

  // A holiday takes no position in a window, and a window cannot start on
  // one: only the other days matter, so take them out once. The window of
  // the p-th of them is then entries p .. p+k-1, and entry p+k holds its
  // following value.
  std::vector<int16_t> w;
  std::vector<uint32_t> at;
  size_t starts = 0;  // entries that lie on a possible start day
  for (size_t d = 0; d < col.size(); ++d) {
    if (d > last && w.size() >= starts + k) break;  // nothing further is read
    if (col[d] == store::holiday) continue;
    w.push_back(col[d]);
    at.push_back(static_cast<uint32_t>(d));
    if (d <= last) ++starts;
  }
  // A window needs k entries and one more for its following value; one that
  // runs into the end of the file gives no candidate.
  size_t n = w.size() > static_cast<size_t>(k) ? std::min(starts, w.size() - k) : 0;

  // Summed in 32 bits, so no sum wraps; held at 32767 below. The scores
  // are worked out in blocks of a fixed length, which the compiler turns
  // into vector code; the entries past the end are padding, never used.
  constexpr size_t block = 16;
  const size_t padded = (n + block - 1) / block * block;
  w.resize(std::max(w.size(), padded + k), store::no_entry);
  std::vector<int32_t> score(padded, 0);
  for (int16_t pos = 0; pos < k; ++pos) {
    const int32_t c = cmp[k - 1 - pos];  // windows and pattern both run forward in time
    for (size_t p0 = 0; p0 < padded; p0 += block) {
      const int16_t* v = w.data() + pos + p0;
      int32_t* sc = score.data() + p0;
      for (size_t q = 0; q < block; ++q)
        sc[q] += v[q] == store::no_entry ? no_entry_score : std::abs(int32_t{v[q]} - c);
    }
  }
  out.reserve(n);
  for (size_t p = 0; p < n; ++p) {
    int16_t following = w[p + k];
    if (following == store::no_entry) continue;
    out.push_back({at[p], static_cast<int16_t>(std::min(score[p], int32_t{32767})), following});
  }
}

void search(Column col, uint32_t i, int16_t k, uint32_t today, Search& s) {
  s.days = k;
  pattern(col, i, k, s.cmp);
  scan(col, today, k, s.cmp, s.cands);
  s.max = static_cast<int32_t>(s.cands.size());
  quicksort(s.cands, static_cast<uint32_t>(s.max), best);
}

}  // namespace forecast
