// What an import file asks for, checked whole before anything is written,
// and what it makes of a data file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumi_data/csv_out.h"
#include "store/image.h"

namespace lumi_data {

/// One thing wrong with the file, at a line (0 for the file as a whole).
struct Problem {
  size_t line;
  std::string why;  // Shift-JIS
};

/// One value to store.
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
  std::vector<CellValue> cells;
  std::vector<NameValue> names;
};

/// Reads and checks CSV text in either form (long, with odds or with
/// spins and hits; or wide), in `encoding` or, without one, UTF-8 when it
/// has a byte order mark or is valid UTF-8 and CP932 otherwise. `today`
/// is the last day a value may be for.
ImportRequest read_import(std::string_view text, std::optional<Encoding> encoding, int32_t today);

/// The value of an odds cell: N, 1/N, holiday or 0; nullopt for an empty
/// cell (no entry, nothing changes); -1 for anything else.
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
  size_t names_set = 0;
  size_t names_kept = 0;
  std::vector<Problem> conflicts;  // the conflicts and names kept or replaced
  bool changes() const { return set > 0 || names_set > 0; }
};

/// Applies a good request to `img`: a cell with no entry gets its value; a
/// different value is a conflict, kept unless `replace`. A name is set
/// where the machine is unnamed, otherwise only with `replace`.
ImportOutcome apply_import(const store::Image& img, const ImportRequest& req, bool replace);

}  // namespace lumi_data
