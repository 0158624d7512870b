// The CSV text of an export, in the encoding asked for.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lumi_data/csv_out.h"
#include "lumi_data/dates.h"
#include "stats/kept_db.h"
#include "store/image.h"

namespace lumi_data {

struct ExportRange {
  int32_t first, last;  // day numbers, both included
  MachineSet machines;
  Encoding encoding = Encoding::utf8;
  /// The wide form leaves out the machines of `machines` that are unnamed
  /// and have no value in the range.
  bool only_used = false;
};

/// What an export left out or changed, for the player to hear.
struct ExportNotes {
  bool lossy = false;  // a stored name is no valid Shift-JIS and got '?' in its place
  /// Days and machines holding a value below -1, which lumi never writes
  /// and import refuses: left out, so that every export imports again.
  std::vector<std::pair<uint32_t, int>> impossible;
};

/// Header date,machine,name,odds; a row for each day and machine whose
/// value is not "no entry": days ascending, then machines. Where `pairs`
/// (by day, then machine) holds a pair in the range that agrees with the
/// day's value, two more columns spins,hits (empty where none is kept),
/// and a row with an empty odds for each day played without a big hit.
std::string export_long(const store::Image& img, const ExportRange& r, ExportNotes* notes = nullptr,
                        std::span<const stats::KeptPair> pairs = {});
/// Header date and a column for each machine, "NUMBER NAME" (the number
/// alone for an unnamed machine); a row for each day from the first to the
/// last day with a value of the machines in the range.
std::string export_wide(const store::Image& img, const ExportRange& r,
                        ExportNotes* notes = nullptr);

/// The pairs of `pairs` that an export writes: in `r`'s days and machines
/// and agreeing with the day's value, by day, then machine.
std::vector<stats::KeptPair> pairs_to_export(const store::Image& img, const ExportRange& r,
                                             std::span<const stats::KeptPair> pairs);

/// Steps through such pairs in an export's order (days, then machines),
/// saying which one belongs to the cell asked for.
class PairCursor {
 public:
  explicit PairCursor(std::span<const stats::KeptPair> pairs) : pairs_(pairs) {}
  /// The pair of day `d` and machine `m`, or null; cells are asked for in
  /// ascending order.
  const stats::KeptPair* at(int32_t d, int m);

 private:
  std::span<const stats::KeptPair> pairs_;
  size_t next_ = 0;
};

/// A value as a CSV cell: N, "holiday" for 0, any other integer as it is.
std::string odds_cell(int16_t v);

}  // namespace lumi_data
