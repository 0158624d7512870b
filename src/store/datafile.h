// The data file: one 132-byte day record for every day from 1995-01-01 to
// 2099-12-31, then the name area.
//
//   offset 0        total x 132 bytes   day records; day d at d x 132
//   offset 5062332  66 x 22 bytes       machine names 0..65, no separators
//   length 5063784
//
// A day record holds 66 signed 16-bit little-endian odds values, one per
// machine: N > 0 odds of 1/N, 0 the parlour's regular holiday, -1 no entry.
// A name is 22 bytes of Shift-JIS text; 22 underscores mark no name.
// The file is the player's only copy: every write is synced before the
// program asks the next question, and a record is written back only when
// it was read whole.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/status.h"
#include "store/calendar.h"
#include "store/program_files.h"

namespace store {

inline constexpr int machines = 66;
inline constexpr uint32_t record_size = 132;
inline constexpr int name_len = 22;
inline constexpr uint64_t names_offset = uint64_t{total} * record_size;
inline constexpr uint64_t file_size = names_offset + machines * name_len;  // 5063784
inline constexpr char unnamed[] = "______________________";
inline constexpr int16_t holiday = 0;
inline constexpr int16_t no_entry = -1;

/// One day record.
struct DayRecord {
  int16_t odds[machines];
};

// The store's state for the run.
extern platform::File* fptr;           // the data file, open and locked for the run
inline constexpr int name_row = 51;    // a row of the name table: a name, its terminator, room
extern char name[machines][name_row];  // the name table: 22 characters each, NUL-terminated

using platform::Status;

/// The day number of the local date, as the store last renewed it.
uint32_t today();
/// Renews `today` from the local date. A failure, with its message, once
/// the date lies past the data file's last day.
Status renew_today();
/// Sets `today` to day number `d` (tests).
void set_today(uint32_t d);

/// Where the store tells what it does while starting, as Shift-JIS lines
/// (the making of a new data file, the import of the old one).
using Notice = std::function<void(std::string_view)>;

/// Data file start-up at `files.data()`: removes what interrupted first
/// starts left beside it, creates the file when it is missing or empty
/// (from the previous version's file when one is found), opens and locks
/// it for the run and loads the names. A failure when the program cannot
/// go on.
Status startup(const ProgramFiles& files, const Notice& notice);

/// The data file's path, as startup made it; empty before startup.
const std::string& data_file_path();

/// Puts `f` in place as the data file (tests) and loads the names from it.
void attach(std::unique_ptr<platform::File> f);
/// Closes the data file.
void shutdown();

/// The content of a fresh data file: no entries, no names.
std::string fresh_content();

/// Day record d into `rec`. A failure when it could not be read whole;
/// `rec` must then not be written back.
Status read_record(uint32_t d, DayRecord& rec);
/// `rec` to day record d, synced to disk. A write that fails halfway is
/// undone with the record as the file held it (read by read_record or
/// written last).
Status write_record(uint32_t d, const DayRecord& rec);
/// The whole name table to the name area, synced. A write that fails
/// halfway is undone with the area as it was.
Status write_names();
/// Machine `m`'s name to `name22` (22 bytes), in the table and, synced, in
/// the name area. On a failure the table shows what the file holds, since
/// a failed write or sync may still have changed it.
Status set_name(int m, const char* name22);
/// `count` day records from day `first` in one read.
Status read_records(uint32_t first, uint32_t count, std::vector<DayRecord>& out);

/// Day records to look at, not to change: the data file's own pages where
/// they can be mapped, otherwise a copy read in one go.
class RecordView {
 public:
  std::span<const DayRecord> records() const { return recs_; }
  /// Whether the records are still the file's: a mapping reads zeros where
  /// the file was cut short under it, and is then no longer intact.
  Status intact() const;

 private:
  friend Status view_records(uint32_t count, RecordView& out);
  std::unique_ptr<platform::Mapped> map_;
  std::vector<DayRecord> copy_;
  std::span<const DayRecord> recs_;
};

/// Day records 0 .. count-1 into `out`. A failure when they could not be
/// read whole.
Status view_records(uint32_t count, RecordView& out);

/// `recs` to the day records from day `first` in one write, not synced:
/// each must have been read whole, and `was` holds them as they were read.
/// A write that fails halfway is undone with `was`.
Status write_records(uint32_t first, const std::vector<DayRecord>& recs,
                     const std::vector<DayRecord>& was);

/// Several writes that make one change (an initialisation: every day
/// record of a machine, then its name): lumi-data, reading the file
/// meanwhile, sees all of it or none of it. Each single write is a change
/// of its own; one made inside another is part of the outer one. Waits,
/// when it starts, for readers that are reading the file just then.
class Change {
 public:
  Change();
  ~Change();
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
  /// Whether the writes may go ahead; a failure says why.
  const Status& status() const { return status_; }

 private:
  Status status_;
};

/// Whether the data file's path stopped naming the open file (moved over
/// or removed while the program ran). Every write then fails, the first
/// with a message, and the run must end.
bool lost();

/// Makes every write so far durable.
Status sync();

/// Little-endian record bytes to and from `DayRecord`.
void decode(const unsigned char* bytes, DayRecord& r);
void encode(const DayRecord& r, unsigned char* bytes);

}  // namespace store
