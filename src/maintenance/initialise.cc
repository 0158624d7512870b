// Menu choice 1: a machine back to no entries on every day and no name.
#include <algorithm>
#include <vector>

#include "maintenance/maintenance.h"
#include "maintenance/prompt.h"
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
bool clear_history(int num) {
  std::vector<store::str1> was, recs;
  bool ok = true;
  for (uint32_t first = 0; first < store::total; first += chunk) {
    uint32_t n = std::min(chunk, store::total - first);
    if (!store::read_records(first, n, was)) {
      ok = false;
      break;
    }
    recs = was;
    for (store::str1& r : recs) r.kakuritu[num] = store::no_entry;
    if (!store::write_records(first, recs, was)) {
      ok = false;
      break;
    }
  }
  // Whatever was written reaches the disk, also after a failure.
  return store::sync() && ok;
}

}  // namespace

void initialise_dialog() {
  for (;;) {
    int num = ask_machine("\n初期化をする台を選んで下さい > ");
    if (num < 0) return;
    if (!copy_before_initialise()) continue;
    platform::out("初期化中です\n");
    if (!clear_history(num) || !store::set_name(num, store::unnamed)) end_if_lost();
  }
}

}  // namespace maintenance
