// What the judging commands (backtest, rank, outlook, report) start from:
// the machines to judge, taken out of the data file, and their histories.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lumi_data/context.h"
#include "lumi_data/dates.h"
#include "lumi_data/histories.h"
#include "lumi_data/judging.h"
#include "platform/output.h"
#include "platform/status.h"
#include "store/image.h"

namespace lumi_data {

/// The named machines of `set` with all their values.
struct Judged {
  std::vector<std::vector<int16_t>> cols;
  std::vector<Machine> machines;
};
Judged judged(const store::Image& img, const MachineSet& set);

/// The outlook period when none is given.
inline constexpr int16_t default_k = 7;

/// The data file read for judging, and let go again.
struct ToJudge {
  store::HeldData held;
  Judged judged;
  int32_t today = -1;
  platform::OutputTarget target;  // the output, when one was named
};

/// Reads the data file under a shared lock and lets lumi go on; takes its
/// named machines among `set`. An output named `out` is looked at while the
/// file is still held. Fails when today lies before the calendar or no
/// machine of `set` has a name.
platform::Status load_to_judge(const Context& ctx, const MachineSet& set, const std::string& out,
                               ToJudge& in);

/// The histories the statistics read; a database that cannot be read is
/// said, and the values alone go on.
Histories histories_of(const Context& ctx, const Judged& j);

}  // namespace lumi_data
