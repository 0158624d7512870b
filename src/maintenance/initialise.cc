// Menu choice 1: a machine back to no entries on every day and no name.
#include <algorithm>
#include <vector>

#include "dialog_kit/machine_list.h"
#include "dialog_kit/shown.h"
#include "maintenance/lost.h"
#include "maintenance/maintenance.h"
#include "maintenance/safety_copy.h"
#include "platform/console.h"
#include "store/datafile.h"

namespace maintenance {

namespace {

// Records per transfer: the pass goes through the file in large pieces and
// syncs once at the end, as a sync per record would take minutes.
constexpr uint32_t chunk = 1024;

// Slot `num` of every day record to no entry. Each piece is written back
// only after it was read whole, so a pass that fails halfway leaves every
// record either as it was or with the slot cleared.
store::Status clear_history(store::DataFile& data, int num) {
  std::vector<store::DayRecord> was, recs;
  store::Status s;
  for (uint32_t first = 0; first < store::total && s; first += chunk) {
    uint32_t n = std::min(chunk, store::total - first);
    s = data.read_records(first, n, was);
    if (!s) break;
    recs = was;
    for (store::DayRecord& r : recs) r.odds[num] = store::no_entry;
    s = data.write_records(first, recs, was);
  }
  // Whatever was written reaches the disk, also after a failure.
  return s.then(data.sync());
}

}  // namespace

void initialise_dialog(dialog_kit::Session& session) {
  store::DataFile& data = session.data;
  for (;;) {
    int num = dialog_kit::ask_machine(session, "\n初期化をする台を選んで下さい > ");
    if (num < 0) return;
    if (!copy_before_initialise(data)) continue;
    platform::out("初期化中です\n");
    // The days and the name as one change: lumi-data, reading meanwhile,
    // sees the machine as it was or wholly cleared.
    store::DataFile::Change change(data);
    if (!dialog_kit::shown_ok(change.status()) || !dialog_kit::shown_ok(clear_history(data, num)) ||
        !dialog_kit::shown_ok(data.set_name(num, store::unnamed)))
      end_if_lost(data);
  }
}

}  // namespace maintenance
