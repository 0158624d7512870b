#include "forecast/sort.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "store/datafile.h"

namespace forecast {

void swap(std::vector<str2>& fp, int32_t i, int32_t j) { std::swap(fp[i], fp[j]); }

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

// A candidate as the sort's first steps move it: its score and the place
// of its window, half the size of the record it stands for. The order the
// sort leaves depends on the scores and the places alone, so the records
// are put together only for the rows.
struct Slim {
  int16_t sub;
  uint16_t p;
};
static_assert(store::total <= 65536, "a window's place fits in 16 bits");

// The partition of step d when only its left part will ever be read again:
// the records below the pivot key move to l+1 .. j in their order, just as
// the swaps put them, while the others only have to stay in the file, so
// they go behind without the swaps' shuffling. No branch on the keys.
template <class R>
int32_t partition_left(R* fp, int32_t l, int32_t u, int16_t key, R* rest) {
  int32_t j = l;
  size_t r = 0;
  for (int32_t i = l + 1; i <= u; ++i) {
    const R d = fp[i];
    const bool lt = key > d.sub;
    fp[j + 1] = d;  // j + 1 <= i: that place has already been read
    rest[r] = d;
    j += lt;
    r += !lt;
  }
  for (size_t n = 0; n < r; ++n) fp[j + 1 + n] = rest[n];
  return j;
}

// The sort on the first `max` records at fp.
template <class R>
void sort_records(R* fp, uint32_t max, int32_t keep) {
  // u[sp]: the last index of the part at level sp; k[sp]: where the pivot of
  // that level's last partition ended. Slot 0 is never used. They grow with
  // the nesting of left parts, which only the data bounds.
  std::vector<int32_t> u(2), k(2);
  // Kept from one sort to the next on the thread: the first partitions
  // set aside thousands of records, and fresh room for them costs more
  // than the moves.
  thread_local Room<R> rest;
  // With an early stop, the least key of all: a pivot that holds it has
  // nothing below it, and its partition moves nothing, so many equal keys
  // cost no count.
  int16_t least = INT16_MIN;
  if (keep < static_cast<int32_t>(max)) {
    least = INT16_MAX;
    for (uint32_t i = 0; i < max; ++i) least = std::min(least, fp[i].sub);
  }
  int32_t l = 0;
  size_t sp = 1;
  u[1] = static_cast<int32_t>(max) - 1;
  for (;;) {
    while (l < u[sp]) {
      // Everything left of l is final: the current part is always the
      // leftmost one not yet sorted.
      if (l >= keep) return;
      std::swap(fp[l], fp[(l + u[sp]) / 2]);  // the middle record, the lower of two
      const R c = fp[l];
      // Where the pivot will end: when that is at keep - 1 or beyond, the
      // right part is never sorted, and its order does not matter.
      int32_t below = 0;
      if (c.sub != least)
        for (int32_t i = l + 1; i <= u[sp]; ++i) below += c.sub > fp[i].sub;
      int32_t j = l;
      if (below == 0) {
        // nothing to move
      } else if (l + below >= keep - 1) {
        j = partition_left(fp, l, u[sp], c.sub, rest.at_least(static_cast<size_t>(u[sp] - l)));
      } else {
        for (int32_t i = l + 1; i <= u[sp]; ++i) {
          if (c.sub > fp[i].sub) std::swap(fp[++j], fp[i]);
        }
      }
      std::swap(fp[l], fp[j]);
      k[sp] = j;
      ++sp;
      if (sp >= u.size()) {
        u.resize(sp + 1);
        k.resize(sp + 1);
      }
      u[sp] = j - 1;
    }
    if (--sp == 0) return;
    l = k[sp] + 1;
  }
}

// How many of the n following values `f` are known, eight at a time: no
// lane counts past 38351 / 8, far from its limit.
int32_t known(const int16_t* f, size_t n) {
  using i16x8 = int16_t __attribute__((vector_size(16)));
  i16x8 lanes = {};
  size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    i16x8 v;
    memcpy(&v, f + p, sizeof v);
    lanes -= v != store::no_entry;  // -1 in each lane that is
  }
  int32_t c = 0;
  for (int i = 0; i < 8; ++i) c += lanes[i];
  for (; p < n; ++p) c += f[p] != store::no_entry;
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
Slim* descend(Slim* a, size_t n, Room<Slim>& other) {
  Slim* b = other.at_least(n + 1);
  for (;;) {
    const size_t mid = (n - 1) / 2;
    std::swap(a[0], a[mid]);
    const int16_t key = a[0].sub;
    size_t below = 0;
    for (size_t i = 1; i < n; ++i) {
      b[1 + below] = a[i];
      below += a[i].sub < key;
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

}  // namespace

void quicksort(std::vector<str2>& fp, uint32_t max, int32_t keep) {
  sort_records(fp.data(), max, keep);
}

int32_t sort_best(const int16_t* sc, const int16_t* f, const uint32_t* at, size_t n,
                  std::vector<str2>& out) {
  const int32_t max = known(f, n);
  // Two buffers kept on the thread for the next machine; the sort's steps
  // go back and forth between them.
  thread_local Room<Slim> one, two;
  Slim* const a = one.at_least(n + 1);
  Slim* rows = a;
  // The sort's first step swaps the first candidate with the middle one
  // and moves every record below the middle one's score, in their order,
  // to the front; the last of them then changes places with the pivot.
  // When at least fifteen are below it, the rows come from them alone and
  // the sort goes on with them as a part of its own, so only they are put
  // together, in one pass over the windows.
  const int32_t mid = (max - 1) / 2;
  size_t below = 0;
  if (mid > 0) {
    size_t first = 0;
    while (f[first] == store::no_entry) ++first;
    size_t pivot = first;
    for (int32_t c = 0; c < mid || f[pivot] == store::no_entry; ++pivot)
      c += f[pivot] != store::no_entry;
    const int16_t key = sc[pivot];
    auto take = [&](size_t p, size_t q) {
      a[1 + below] = {sc[q], static_cast<uint16_t>(q)};
      below += (f[p] != store::no_entry) & (sc[q] < key);
    };
    // The first candidate stands where the pivot stood.
    for (size_t p = first + 1; p < pivot; ++p) take(p, p);
    if (pivot > first) take(pivot, first);
    for (size_t p = pivot + 1; p < n; ++p) take(p, p);
  }
  if (below >= static_cast<size_t>(best)) {
    a[0] = a[below];
    rows = descend(a, below, two);
  } else {
    size_t c = 0;
    for (size_t p = 0; p < n; ++p)
      if (f[p] != store::no_entry) a[c++] = {sc[p], static_cast<uint16_t>(p)};
    sort_records(a, static_cast<uint32_t>(max), best);
  }
  out.clear();
  for (int32_t r = 0; r < std::min(max, best); ++r) {
    const uint16_t p = rows[r].p;
    out.push_back({at[p], rows[r].sub, f[p]});
  }
  return max;
}

}  // namespace forecast
