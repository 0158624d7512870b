#include "lumi_data/histories.h"

namespace lumi_data {

Histories value_histories(std::span<const Machine> machines) {
  Histories h;
  for (const Machine& m : machines) {
    stats::History x(m.col.size());
    for (size_t d = 0; d < m.col.size(); ++d) x[d].odds = m.col[d];
    h.machines.push_back(std::move(x));
  }
  h.nominal.assign(machines.size(), 0);
  return h;
}

platform::Status load_histories(const std::string& data_path, std::span<const Machine> machines,
                                Histories& out) {
  (void)data_path;  // where the kept pairs and nominal odds will be read from
  out = value_histories(machines);
  return platform::Status::ok();
}

}  // namespace lumi_data
