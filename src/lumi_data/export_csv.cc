/*
 * Builds the whole CSV text of an export in memory, in a long form with a row per value or a wide
 * form with a column per machine. Both prepare the machine names once and then walk days and
 * machines in ascending order, reading each value from the image. The long form can also carry
 * spins and hits: pairs_to_export filters and sorts the pairs, and a PairCursor steps through them
 * alongside the cells. What had to be left out or replaced is recorded in the caller's notes, if
 * given.
 */
#include "lumi_data/export_csv.h"

#include <algorithm>
#include <vector>

#include "lumi_data/csv_out.h"
#include "lumi_data/text.h"
#include "platform/charset.h"

namespace lumi_data {

std::string odds_cell(int16_t v) { return v == store::holiday ? "holiday" : std::to_string(v); }

namespace {

// The byte order mark, when the encoding has one.
std::string start(const ExportRange& r) {
  return r.encoding == Encoding::utf8_bom ? std::string(kBom) : std::string();
}

}  // namespace

namespace {

// Each name as a CSV field in the export's encoding, converted once: it
// stands in many rows.
void name_fields(const store::Image& img, const ExportRange& r, ExportNotes* notes,
                 std::string (&names)[store::machines], bool with_number) {
  for (int m = 0; m < store::machines; ++m) {
    // The stored bytes are CP932 already and stay as they are for that encoding; otherwise n is
    // overwritten by the conversion, or by its lossy form when the name is not valid.
    std::string n(img.shown_name(m));
    if (r.encoding != Encoding::cp932 && !platform::cp932_to_utf8(img.shown_name(m), n)) {
      n = platform::cp932_to_utf8_lossy(img.shown_name(m));
      // Names are prepared for all machines, but a damaged one is worth a note only if its machine
      // was asked for.
      if (notes && r.machines.test(m)) notes->lossy = true;
    }
    if (with_number) n = n.empty() ? std::to_string(m) : std::to_string(m) + " " + n;
    // The number goes in front before guarding, so "=A" alone gets an apostrophe while "7 =A"
    // begins with a digit and needs none. Looking for quotes and commas byte by byte also works in
    // CP932, whose second bytes start at 0x40, above both.
    append_field(names[m], n);
  }
}

// Whether a stored value is one an export writes: lumi's values and no
// entry; one below -1 is noted instead.
bool exported(int16_t v, uint32_t d, int m, ExportNotes* notes) {
  if (v >= store::no_entry) return true;
  if (notes) notes->impossible.emplace_back(d, m);
  return false;
}

}  // namespace

std::vector<stats::KeptPair> pairs_to_export(const store::Image& img, const ExportRange& r,
                                             std::span<const stats::KeptPair> pairs) {
  std::vector<stats::KeptPair> kept;
  for (const stats::KeptPair& p : pairs)
    if (static_cast<int32_t>(p.day) >= r.first && static_cast<int32_t>(p.day) <= r.last &&
        r.machines.test(p.machine) &&
        stats::pair_agrees(img.value(p.day, p.machine), p.spins, p.hits))
      kept.push_back(p);
  // The cursor only moves forward, so this order must be the one in which the cells are visited.
  std::sort(kept.begin(), kept.end(), [](const stats::KeptPair& a, const stats::KeptPair& b) {
    return a.day != b.day ? a.day < b.day : a.machine < b.machine;
  });
  return kept;
}

// Pairs before the cell asked for are skipped for good, which makes a whole export one pass over
// the list. A match is not consumed, so asking for the same cell again gives the same pair. The
// pointer is into the caller's storage.
const stats::KeptPair* PairCursor::at(int32_t d, int m) {
  auto before = [&](const stats::KeptPair& p) {
    return static_cast<int32_t>(p.day) < d || (static_cast<int32_t>(p.day) == d && p.machine < m);
  };
  while (next_ < pairs_.size() && before(pairs_[next_])) ++next_;
  if (next_ < pairs_.size() && static_cast<int32_t>(pairs_[next_].day) == d &&
      pairs_[next_].machine == m)
    return &pairs_[next_];
  return nullptr;
}

std::string export_long(const store::Image& img, const ExportRange& r, ExportNotes* notes,
                        std::span<const stats::KeptPair> pairs) {
  // With no pair to write the file is as it always was.
  const std::vector<stats::KeptPair> kept = pairs_to_export(img, r, pairs);
  // The cursor views kept without copying it, so kept must stay alive and unchanged while rows are
  // written.
  PairCursor cursor(kept);
  std::string names[store::machines];
  name_fields(img, r, notes, names, false);
  std::string out =
      start(r) + (kept.empty() ? "date,machine,name,odds" : "date,machine,name,odds,spins,hits");
  out += kCrlf;
  // An estimate to spare reallocations. The max keeps a range with last before first from turning
  // into a huge unsigned size.
  out.reserve(size_t{40} * store::machines *
              static_cast<size_t>(std::max(0, r.last - r.first + 1)));
  for (int32_t d = r.first; d <= r.last; ++d) {
    std::string day;
    for (int m = 0; m < store::machines; ++m) {
      const stats::KeptPair* pair = cursor.at(d, m);
      int16_t v = img.value(d, m);
      // The order matters for the notes: exported comes last, so an impossible value is recorded
      // only for a selected machine. A day with no entry still gets a row when a pair agrees with
      // it.
      if ((v == store::no_entry && !pair) || !r.machines.test(m) || !exported(v, d, m, notes))
        continue;
      // The date is formatted at the day's first row and reused, so days without rows cost
      // nothing.
      if (day.empty()) day = ymd(d) + ",";
      out += day;
      out += std::to_string(m);
      out += ',';
      out += names[m];
      out += ',';
      if (v != store::no_entry) out += odds_cell(v);
      // Once the header has the two extra columns, every row must fill them; without a pair both
      // are empty, which is the one comma here plus the one below.
      if (!kept.empty()) {
        out += ',';
        if (pair)
          out += std::to_string(pair->spins) + "," + std::to_string(pair->hits);
        else
          out += ',';
      }
      out += kCrlf;
    }
  }
  return out;
}

namespace {

// The machines of the wide layout's columns: those of `r`, and with
// `only_used` only those with a name or a value in the range.
MachineSet wide_columns(const store::Image& img, const ExportRange& r) {
  MachineSet machines = r.machines;
  if (!r.only_used) return machines;
  for (int m = 0; m < store::machines; ++m) {
    // A named machine keeps its column even with no values, so only unnamed ones are searched.
    if (!machines.test(m) || img.named(m)) continue;
    bool any = false;
    for (int32_t d = r.first; d <= r.last && !any; ++d) any = img.value(d, m) >= store::holiday;
    if (!any) machines.reset(m);
  }
  return machines;
}

}  // namespace

std::string export_wide(const store::Image& img, const ExportRange& r, ExportNotes* notes) {
  const MachineSet machines = wide_columns(img, r);
  std::string names[store::machines];
  name_fields(img, r, notes, names, true);
  std::string out = start(r) + "date";
  for (int m = 0; m < store::machines; ++m)
    if (machines.test(m)) out += "," + names[m];
  out += kCrlf;
  auto any = [&](int32_t d) {
    for (int m = 0; m < store::machines; ++m)
      if (machines.test(m) && img.value(d, m) >= store::holiday) return true;
    return false;
  };
  // Trims empty days from both ends; empty days in between stay as rows with blank cells. With no
  // value at all, first ends one past last and only the header is written.
  int32_t first = r.first, last = r.last;
  while (first <= last && !any(first)) ++first;
  while (last >= first && !any(last)) --last;
  // A separate pass over the full range and all selected machines, because an impossible value
  // does not count as a value: its day may be trimmed or its column dropped, and it would go
  // unnoted in the loop below.
  for (int32_t d = r.first; d <= r.last; ++d)
    for (int m = 0; m < store::machines; ++m)
      if (r.machines.test(m)) (void)exported(img.value(d, m), d, m, notes);
  for (int32_t d = first; d <= last; ++d) {
    out += ymd(d);
    for (int m = 0; m < store::machines; ++m) {
      if (!machines.test(m)) continue;
      out += ',';
      int16_t v = img.value(d, m);
      // No entry and impossible values both leave the cell blank, but the comma is already
      // written, so the columns stay aligned.
      if (v >= store::holiday) out += odds_cell(v);
    }
    out += kCrlf;
  }
  return out;
}

}  // namespace lumi_data
