#include "forecast/sort.h"

namespace forecast {

void swap(std::vector<str2>& fp, int32_t i, int32_t j) {
  str2 x = fp[i];
  str2 y = fp[j];
  fp[i] = y;
  fp[j] = x;
}

void quicksort(std::vector<str2>& fp, uint32_t max, int32_t keep) {
  // u[sp]: the last index of the part at level sp; k[sp]: where the pivot of
  // that level's last partition ended. Slot 0 is never used. They grow with
  // the nesting of left parts, which only the data bounds.
  std::vector<int32_t> u(2), k(2);
  int32_t l = 0;
  size_t sp = 1;
  u[1] = static_cast<int32_t>(max) - 1;
  for (;;) {
    while (l < u[sp]) {
      // Everything left of l is final: the current part is always the
      // leftmost one not yet sorted.
      if (l >= keep) return;
      swap(fp, l, (l + u[sp]) / 2);  // the middle record, the lower of two
      const str2 c = fp[l];
      int32_t j = l;
      for (int32_t i = l + 1; i <= u[sp]; ++i) {
        if (c.sub > fp[i].sub) swap(fp, ++j, i);
      }
      swap(fp, l, j);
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

}  // namespace forecast
