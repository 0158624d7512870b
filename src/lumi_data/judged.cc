#include "lumi_data/judged.h"

#include <sys/stat.h>

namespace lumi_data {

Judged judged(const store::Image& img, const MachineSet& set) {
  Judged j;
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    std::vector<int16_t> c(store::total);
    for (uint32_t d = 0; d < store::total; ++d) c[d] = img.value(d, m);
    j.cols.push_back(std::move(c));
  }
  size_t i = 0;
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    j.machines.push_back({static_cast<int16_t>(m), std::string(img.name(m)), j.cols[i++]});
  }
  return j;
}

bool same_file(const std::string& path, int fd) {
  struct stat a, b;
  return ::stat(path.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace lumi_data
