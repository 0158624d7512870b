// What an import file asks for, checked whole before anything is written,
// and what it makes of a data file.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumi_data/csv_in.h"
#include "lumi_data/csv_out.h"
#include "store/image.h"

namespace lumi_data {

/// One value to store: an odds value, holiday, or no entry (-1: the
/// day's value is cleared, or the day was played with no big hit).
struct CellValue {
  uint32_t day;
  int machine;
  int16_t value;
  size_t line;
  // The day's spins and big hits where the row gave them (-1 otherwise);
  // a day played without a big hit has hits 0 and value -1.
  int32_t spins = -1, hits = -1;
};

/// One name to store: Shift-JIS, at most 22 bytes, no trailing blanks.
struct NameValue {
  int machine;
  std::string name;
  size_t line;
};

struct ImportRequest {
  Encoding encoding = Encoding::utf8;  // the one the file was read in
  std::vector<Problem> problems;       // in line order; none: the file is good
  std::vector<Problem> warnings;       // taken, but worth a look
  size_t no_hit_days = 0;              // rows of spins and no hit: no odds that day
  size_t zero_rows = 0;                // rows of 0 spins and 0 hits, left out
  std::vector<CellValue> cells;
  std::vector<NameValue> names;
};

/// What reading a file's rows needs to know of the data file.
struct ImportOptions {
  int32_t today = -1;  // the last day a value may be for
  /// The machines' stored names (Shift-JIS, no trailing blanks; empty for
  /// an unnamed machine), which a wide header may use for a machine.
  std::array<std::string, store::machines> names;
};

/// The options for importing into `img` on day `today`.
ImportOptions import_options(const store::Image& img, int32_t today);

/// Reads and checks rows of UTF-8 text in either form (long, with odds or
/// with spins and hits; or wide): what every import file comes to.
ImportRequest read_import_rows(const std::vector<CsvRow>& rows_utf8, const ImportOptions& opt);

/// The same for a CSV file's bytes, in `encoding` or, without one, in the
/// encoding they are found to be in.
ImportRequest read_import(std::string_view bytes, std::optional<Encoding> encoding,
                          const ImportOptions& opt);

/// What odds_value gives for a cell that is no odds value.
inline constexpr int kBadCell = -2;
/// The value of an odds cell: N or 1/N (digits perhaps full-width or
/// grouped by thousands), 0 for holiday, 0, 休, 定休 or 定休日, -1 (no
/// entry: the value is cleared) for -1 or 未入力; nullopt for an empty cell
/// (nothing changes); kBadCell for anything else.
std::optional<int> odds_value(std::string_view cell);
/// spins ÷ hits rounded to the nearest whole number, halves up, or -1
/// when that is no odds value (hits 0, or outside 1..32767).
int spins_hits_value(std::string_view spins, std::string_view hits);

struct ImportOutcome {
  store::Image image;    // the data file as the import leaves it
  size_t set = 0;        // cells given a value (replaced ones included)
  size_t replaced = 0;   // of them, cells that held another value
  size_t unchanged = 0;  // cells that already held the value
  size_t kept = 0;       // conflicts left as they were
  size_t cleared = 0;    // cells whose value was taken away (no entry now)
  size_t names_set = 0;
  size_t names_kept = 0;
  std::vector<Problem> conflicts;  // the conflicts and names kept or replaced
  bool changes() const { return set > 0 || cleared > 0 || names_set > 0; }
};

/// Applies a good request to `img`: a cell with no entry gets its value; a
/// different value (no entry too: a value cleared) is a conflict, kept
/// unless `replace`. A name is set
/// where the machine is unnamed, otherwise only with `replace`.
ImportOutcome apply_import(const store::Image& img, const ImportRequest& req, bool replace);

}  // namespace lumi_data
