#include "forecast/sort.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "store/datafile.h"

namespace forecast {

namespace {

// Room for records that is never cleared: a page of fresh memory costs
// more than the records written to it, and only the pages written to are
// ever taken. What it held is not kept when it grows; it grows by half as
// much again, so the next machine's slightly longer history still fits.
template <class R>
struct Room {
  std::unique_ptr<R[]> p;
  size_t cap = 0;
  R* at_least(size_t n) {
    if (cap < n) {
      cap = n + n / 2;
      p = std::make_unique_for_overwrite<R[]>(cap);
    }
    return p.get();
  }
};

// A candidate as the sort moves it: its score and the place of its window,
// half the size of the candidate it stands for. The order the sort leaves
// depends on the scores and the places alone, so the candidates are put
// together only for the rows.
struct Scored {
  int16_t score;
  uint16_t place;
};
static_assert(store::total <= 65536, "a window's place fits in 16 bits");

// The partition of part first .. last when only its left part will ever be
// read again: the records below the pivot's score move to first+1 .. j in
// their order, just as the swaps put them, while the others only have to
// stay in the part, so they go behind without the swaps' shuffling. No
// branch on the scores.
int32_t partition_left(Scored* recs, int32_t first, int32_t last, int16_t key, Scored* rest) {
  int32_t j = first;
  size_t r = 0;
  for (int32_t i = first + 1; i <= last; ++i) {
    const Scored d = recs[i];
    const bool lt = key > d.score;
    recs[j + 1] = d;  // j + 1 <= i: that place has already been read
    rest[r] = d;
    j += lt;
    r += !lt;
  }
  for (size_t n = 0; n < r; ++n) recs[j + 1 + n] = rest[n];
  return j;
}

// The sort on the first `count` records at `recs`, stopped as soon as
// records 0 .. keep-1 are final.
void sort_records(Scored* recs, uint32_t count, int32_t keep) {
  // last[level]: the last index of the part at that level of nesting;
  // pivot[level]: where the pivot of that level's last partition ended.
  // Level 0 is never used. They grow with the nesting of left parts, which
  // only the data bounds.
  std::vector<int32_t> last(2), pivot(2);
  // Kept from one sort to the next on the thread: the first partitions
  // set aside thousands of records, and fresh room for them costs more
  // than the moves.
  thread_local Room<Scored> rest;
  // With an early stop, the least score of all: a pivot that holds it has
  // nothing below it, and its partition moves nothing, so many equal
  // scores cost no count.
  int16_t least = INT16_MIN;
  if (keep < static_cast<int32_t>(count)) {
    least = INT16_MAX;
    for (uint32_t i = 0; i < count; ++i) least = std::min(least, recs[i].score);
  }
  int32_t first = 0;
  size_t level = 1;
  last[1] = static_cast<int32_t>(count) - 1;
  for (;;) {
    while (first < last[level]) {
      // Everything left of `first` is final: the current part is always
      // the leftmost one not yet sorted.
      if (first >= keep) return;
      const int32_t end = last[level];
      std::swap(recs[first], recs[(first + end) / 2]);  // the middle record, the lower of two
      const Scored c = recs[first];
      // Where the pivot will end: when that is at keep - 1 or beyond, the
      // right part is never sorted, and its order does not matter.
      int32_t below = 0;
      if (c.score != least)
        for (int32_t i = first + 1; i <= end; ++i) below += c.score > recs[i].score;
      int32_t j = first;
      if (below == 0) {
        // nothing to move
      } else if (first + below >= keep - 1) {
        j = partition_left(recs, first, end, c.score,
                           rest.at_least(static_cast<size_t>(end - first)));
      } else {
        for (int32_t i = first + 1; i <= end; ++i) {
          if (c.score > recs[i].score) std::swap(recs[++j], recs[i]);
        }
      }
      std::swap(recs[first], recs[j]);
      pivot[level] = j;
      ++level;
      if (level >= last.size()) {
        last.resize(level + 1);
        pivot.resize(level + 1);
      }
      last[level] = j - 1;
    }
    if (--level == 0) return;
    first = pivot[level] + 1;
  }
}

// How many of the n following values are known, eight at a time: no lane
// counts past 38351 / 8, far from its limit.
int32_t known(const int16_t* following, size_t n) {
  using i16x8 = int16_t __attribute__((vector_size(16)));
  i16x8 lanes = {};
  size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    i16x8 v;
    memcpy(&v, following + p, sizeof v);
    lanes -= v != store::no_entry;  // -1 in each lane that is
  }
  int32_t c = 0;
  for (int i = 0; i < 8; ++i) c += lanes[i];
  for (; p < n; ++p) c += following[p] != store::no_entry;
  return c;
}

// The sort's steps while every partition leaves at least fifteen records
// below its pivot: part `a` (n records, as the sort holds that part) is
// the leftmost one not yet sorted, and only its left part is ever read
// again. Each step is one pass that copies the records below the pivot,
// in their order, behind a free first place in the other buffer, where
// the last of them then goes, as the swap with the pivot puts it; when
// fewer than fifteen are below, the sort takes over from the step before.
// Returns where the rows end: `a` or the other buffer.
Scored* descend(Scored* a, size_t n, Room<Scored>& other) {
  Scored* b = other.at_least(n + 1);
  for (;;) {
    const size_t mid = (n - 1) / 2;
    std::swap(a[0], a[mid]);
    const int16_t key = a[0].score;
    size_t below = 0;
    for (size_t i = 1; i < n; ++i) {
      b[1 + below] = a[i];
      below += a[i].score < key;
    }
    if (below < static_cast<size_t>(best)) {
      std::swap(a[0], a[mid]);  // the step as it was: the sort does it itself
      sort_records(a, static_cast<uint32_t>(n), best);
      return a;
    }
    b[0] = b[below];
    std::swap(a, b);
    n = below;
  }
}

// The sort's first step, from the windows themselves: swaps the first
// candidate with the middle one and moves every candidate below the middle
// one's score, in their order, to a[1] on. Returns how many there are.
size_t first_step(const int16_t* scores, const int16_t* following, size_t n, int32_t count,
                  Scored* a) {
  const int32_t mid = (count - 1) / 2;
  size_t below = 0;
  if (mid <= 0) return 0;
  size_t first = 0;
  while (following[first] == store::no_entry) ++first;
  size_t pivot = first;
  for (int32_t c = 0; c < mid || following[pivot] == store::no_entry; ++pivot)
    c += following[pivot] != store::no_entry;
  const int16_t key = scores[pivot];
  auto take = [&](size_t p, size_t q) {
    a[1 + below] = {scores[q], static_cast<uint16_t>(q)};
    below += (following[p] != store::no_entry) & (scores[q] < key);
  };
  // The first candidate stands where the pivot stood.
  for (size_t p = first + 1; p < pivot; ++p) take(p, p);
  if (pivot > first) take(pivot, first);
  for (size_t p = pivot + 1; p < n; ++p) take(p, p);
  return below;
}

}  // namespace

int32_t sort_best(const int16_t* scores, const int16_t* following, const uint32_t* starts, size_t n,
                  std::vector<Candidate>& out) {
  const int32_t count = known(following, n);
  // Two buffers kept on the thread for the next machine; the sort's steps
  // go back and forth between them.
  thread_local Room<Scored> one, two;
  Scored* const a = one.at_least(n + 1);
  Scored* rows = a;
  // When at least fifteen candidates are below the first pivot, the rows
  // come from them alone and the sort goes on with them as a part of its
  // own, so only they are put together, in one pass over the windows; the
  // last of them then changes places with the pivot.
  const size_t below = first_step(scores, following, n, count, a);
  if (below >= static_cast<size_t>(best)) {
    a[0] = a[below];
    rows = descend(a, below, two);
  } else {
    size_t c = 0;
    for (size_t p = 0; p < n; ++p)
      if (following[p] != store::no_entry) a[c++] = {scores[p], static_cast<uint16_t>(p)};
    sort_records(a, static_cast<uint32_t>(count), best);
  }
  out.clear();
  for (int32_t r = 0; r < std::min(count, best); ++r) {
    const uint16_t p = rows[r].place;
    out.push_back({starts[p], rows[r].score, following[p]});
  }
  return count;
}

}  // namespace forecast
