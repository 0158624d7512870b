// The database kept beside the data file (LUMI.DAT gives LUMI.DB, an SQLite
// file): what the data file cannot hold. lumi never reads it; lumi-data
// writes it only while it holds the data file's exclusive lock.
//
//   pairs(day, machine, spins, hits): a day's spins and big hits as an
//     import gave them; day is the day number from 1995-01-01, machine
//     0..65; hits 0 is a day played without a big hit. A pair counts only
//     while it agrees with the day's odds in the data file (pair_agrees):
//     lumi may change the value later, and the data file has the last word.
//   nominal(machine, odds): the N of the 1/N the maker gives for a machine.
//
// The file is created no more open than the data file, and its
// application_id ('LUMI') and user_version (1) say whose and which it is.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"
#include "stats/history.h"

namespace stats {

inline constexpr int kMachines = 66;

/// The database's path for the data file at `data_path`: its folder and
/// stem with the extension .DB (LUMI.DAT: LUMI.DB).
std::string kept_db_path(const std::string& data_path);

struct KeptPair {
  uint32_t day = 0;
  int machine = 0;
  int32_t spins = -1;
  int32_t hits = -1;
  bool operator==(const KeptPair&) const = default;
};

/// Fills spins and hits of the days of `machines` (indexed by machine,
/// each by day) whose kept pair agrees with the day's odds already there.
/// No database: ok, nothing filled. A damaged one: a Status saying so
/// (the caller may go on with the values alone).
platform::Status fill_kept_pairs(const std::string& data_path, std::vector<History>& machines);

/// Each machine's nominal odds, nullopt where none is given. No database:
/// ok, all nullopt.
platform::Status read_nominal_odds(const std::string& data_path,
                                   std::array<std::optional<double>, kMachines>& odds);

/// Every kept pair, agreeing or not, by day and machine. `exists` tells
/// whether there is a database at all.
platform::Status read_kept_pairs(const std::string& data_path, std::vector<KeptPair>& pairs,
                                 bool* exists = nullptr);

/// Stores `pairs` (replacing what was kept for their days and machines)
/// in one transaction, making the database when there is none.
platform::Status keep_pairs(const std::string& data_path, std::span<const KeptPair> pairs);

/// Gives `machine` the nominal odds `odds`, or takes it away (nullopt).
platform::Status set_nominal_odds(const std::string& data_path, int machine,
                                  std::optional<double> odds);

/// SQLite's integrity check of the database: "ok" problems empty; each
/// line of what it found otherwise. No database: ok, `exists` false.
platform::Status check_kept_db(const std::string& data_path, std::vector<std::string>& problems,
                               bool& exists);
/// The same for the database file at `db_path` (a copy of one, say).
platform::Status check_db_file(const std::string& db_path, std::vector<std::string>& problems,
                               bool& exists);

/// Copies the database at `from` (through SQLite's backup interface) to a
/// new file `to`, which appears only whole and synced, with permissions
/// no more open than `mode`.
platform::Status copy_kept_db(const std::string& from, const std::string& to, unsigned mode);

/// Puts the database copy at `from` back as the database of the data file
/// at `data_path`, in one transaction of the backup interface (a kill
/// leaves the old content or the new); the copy is checked first.
platform::Status restore_kept_db(const std::string& from, const std::string& data_path);

}  // namespace stats
