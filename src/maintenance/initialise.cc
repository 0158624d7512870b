// Menu choice 1: a machine back to no entries on every day and no name.
#include <algorithm>
#include <cstring>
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
  std::vector<store::str1> recs;
  std::vector<unsigned char> buf;
  bool ok = true;
  for (uint32_t first = 0; first < store::total; first += chunk) {
    uint32_t n = std::min(chunk, store::total - first);
    if (!store::read_records(first, n, recs)) {
      ok = false;
      break;
    }
    buf.resize(size_t{n} * store::record_size);
    for (uint32_t i = 0; i < n; ++i) {
      recs[i].kakuritu[num] = store::no_entry;
      store::encode(recs[i], &buf[size_t{i} * store::record_size]);
    }
    platform::IoResult r =
        store::fptr->write_at(uint64_t{first} * store::record_size, buf.data(), buf.size());
    if (!r.ok(buf.size())) {
      report_write(r);
      ok = false;
      break;
    }
  }
  // Whatever was written reaches the disk, also after a failure.
  return sync_file() && ok;
}

}  // namespace

void initialise_dialog() {
  for (;;) {
    int num = ask_machine("\n初期化をする台を選んで下さい > ");
    if (num < 0) return;
    platform::out("初期化中です\n");
    if (!clear_history(num)) continue;
    char old[sizeof store::name[0]];
    memcpy(old, store::name[num], sizeof old);
    memcpy(store::name[num], store::unnamed, store::name_len);
    store::name[num][store::name_len] = 0;
    // A failed write may have landed in part, or whole but unsynced: the
    // table shows what the file holds then, the old name if it cannot tell.
    if (!store::write_names()) {
      memcpy(store::name[num], old, sizeof old);
      store::reload_names();
    }
  }
}

}  // namespace maintenance
