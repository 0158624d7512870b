/*
 * Copies each machine's column of values into a history, then has the kept database add spins and
 * hits and supply the nominal odds. Callers address machines by their place in the list and the
 * database by number, so load_histories moves the histories into number order and back again.
 */
#include "lumi_data/histories.h"

#include <array>
#include <optional>

#include "stats/kept_db.h"

namespace lumi_data {

Histories value_histories(std::span<const Machine> machines) {
  Histories h;
  for (const Machine& m : machines) {
    stats::History x(m.col.size());
    for (size_t d = 0; d < m.col.size(); ++d) x[d].odds = m.col[d];
    h.machines.push_back(std::move(x));
  }
  // 0 stands for no nominal odds, until load_histories finds some.
  h.nominal.assign(machines.size(), 0);
  return h;
}

platform::Status load_histories(const std::string& data_path, std::span<const Machine> machines,
                                Histories& out) {
  out = value_histories(machines);
  // The database speaks of machines by number.
  std::vector<stats::History> by_number(stats::kMachines);
  // Moved, not copied, so the numbers must be distinct and below kMachines. Slots of machines not
  // in the list stay empty.
  for (size_t i = 0; i < machines.size(); ++i)
    by_number[machines[i].number] = std::move(out.machines[i]);
  platform::Status s = stats::fill_kept_pairs(data_path, by_number);
  // Moved back before the status is looked at, so out is whole again on either path.
  for (size_t i = 0; i < machines.size(); ++i)
    out.machines[i] = std::move(by_number[machines[i].number]);
  if (!s) {
    // Part of the pairs may be in: the values alone, as promised.
    out = value_histories(machines);
    return s;
  }
  std::array<std::optional<double>, stats::kMachines> nominal;
  if (platform::Status n = stats::read_nominal_odds(data_path, nominal); !n) return n;
  for (size_t i = 0; i < machines.size(); ++i)
    if (nominal[machines[i].number]) out.nominal[i] = *nominal[machines[i].number];
  return {};
}

}  // namespace lumi_data
