/*
 * Copies the full column of values of each machine that is both chosen and named, in order of
 * machine number.
 */
#include "lumi_data/judged.h"

namespace lumi_data {

Judged judged(const store::Image& img, const MachineSet& set) {
  Judged j;
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    std::vector<int16_t> c(store::total);
    for (uint32_t d = 0; d < store::total; ++d) c[d] = img.value(d, m);
    j.cols.push_back(std::move(c));
  }
  // Machines are made only once every column is in place, as a push_back could move the columns.
  // Both loops must skip the same machines, or i would pair a machine with another's values.
  size_t i = 0;
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    j.machines.push_back({static_cast<int16_t>(m), std::string(img.name(m)), j.cols[i++]});
  }
  return j;
}

}  // namespace lumi_data
