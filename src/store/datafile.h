// The data file as lumi works on it through one run (its layout is in
// store/layout.h). The file is the player's only copy: every write is
// synced before the program asks the next question, and a record is
// written back only when it was read whole.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/status.h"
#include "store/calendar.h"
#include "store/layout.h"
#include "store/program_files.h"

namespace store {

using platform::Status;

/// The machines' names as the data file holds them, each its 22 bytes
/// NUL-terminated; a name that could not be read is empty.
class Names {
 public:
  const char* operator[](int m) const { return rows_[m]; }
  /// Whether machine `m` has a name (not the unnamed marker).
  bool named(int m) const;
  /// Takes machine `m`'s 22 name bytes.
  void set(int m, const char* name22);
  /// Takes the names from the first `n` bytes of a name area; a name not
  /// wholly among them stays as it was.
  void take_area(const char* area, size_t n);
  /// The names as a name area: 66 x 22 bytes.
  void to_area(char* area) const;
  /// Every name empty.
  void clear();

 private:
  char rows_[machines][name_len + 1] = {};
};

/// Where the store tells what it does while starting, as Shift-JIS lines
/// (the making of a new data file, the import of the old one).
using Notice = std::function<void(std::string_view)>;

class DataFile;

/// Day records to look at, not to change: the data file's own pages where
/// they can be mapped, otherwise a copy read in one go.
class RecordView {
 public:
  std::span<const DayRecord> records() const { return recs_; }
  /// Whether the records are still the file's: a mapping reads zeros where
  /// the file was cut short under it, and is then no longer intact.
  Status intact() const;

 private:
  friend class DataFile;
  std::unique_ptr<platform::Mapped> map_;
  std::vector<DayRecord> copy_;
  std::span<const DayRecord> recs_;
};

/// The data file open and locked for a run, with its names and the day the
/// run takes as today. lumi's shell makes one at start-up and hands it to
/// every dialog; a test makes one over an in-memory file.
class DataFile {
 public:
  DataFile() = default;
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  /// Start-up at `files.data()`: removes what interrupted first starts
  /// left beside it, creates the file when it is missing or empty (from
  /// the previous version's file when one is found), opens and locks it
  /// for the run and loads the names. A failure when the program cannot
  /// go on.
  Status startup(const ProgramFiles& files, const Notice& notice);
  /// Puts `f` in place as the data file (tests) and loads the names from it.
  void attach(std::unique_ptr<platform::File> f);
  /// Closes the data file.
  void close();

  /// The data file's path, as startup made it; empty for an attached file.
  const std::string& path() const { return path_; }
  /// The open file; nullptr when none is.
  platform::File* file() const { return file_.get(); }

  /// The day number of the local date, as last renewed.
  uint32_t today() const { return today_; }
  /// Renews `today` from the clock's date. A failure, with its message,
  /// once the date lies past the data file's last day.
  Status renew_today();
  /// Where renew_today reads the date: the local date unless a test sets
  /// another.
  void set_clock(std::function<Ymd()> clock) { clock_ = std::move(clock); }
  /// Sets `today` to day number `d` (tests).
  void set_today(uint32_t d) { today_ = d; }

  /// The name table, as the file holds it.
  const Names& names() const { return names_; }
  /// Machine `m`'s name, 22 bytes NUL-terminated.
  const char* name(int m) const { return names_[m]; }

  /// Day record d into `rec`. A failure when it could not be read whole;
  /// `rec` must then not be written back.
  Status read_record(uint32_t d, DayRecord& rec);
  /// `rec` to day record d, synced to disk. A write that fails halfway is
  /// undone with the record as the file held it (read by read_record or
  /// written last).
  Status write_record(uint32_t d, const DayRecord& rec);
  /// Machine `m`'s name to `name22` (22 bytes), in the table and, synced,
  /// in the name area. On a failure the table shows what the file holds,
  /// since a failed write or sync may still have changed it.
  Status set_name(int m, const char* name22);
  /// `count` day records from day `first` in one read.
  Status read_records(uint32_t first, uint32_t count, std::vector<DayRecord>& out) const;
  /// Day records 0 .. count-1 into `out`. A failure when they could not be
  /// read whole.
  Status view_records(uint32_t count, RecordView& out) const;
  /// `recs` to the day records from day `first` in one write, not synced:
  /// each must have been read whole, and `was` holds them as they were
  /// read. A write that fails halfway is undone with `was`.
  Status write_records(uint32_t first, const std::vector<DayRecord>& recs,
                       const std::vector<DayRecord>& was);

  /// Whether the data file's path stopped naming the open file (moved over
  /// or removed while the program ran). Every write then fails, the first
  /// with a message, and the run must end.
  bool lost() const { return lost_; }
  /// Makes every write so far durable.
  Status sync();

  /// Whether this run has had its safety copy before a first change, or
  /// has tried to make it (store/safety.h).
  bool copy_tried() const { return copy_tried_; }
  void set_copy_tried() { copy_tried_ = true; }

  /// Several writes that make one change (an initialisation: every day
  /// record of a machine, then its name): lumi-data, reading the file
  /// meanwhile, sees all of it or none of it. Each single write is a
  /// change of its own; one made inside another is part of the outer one.
  /// Waits, when it starts, for readers that are reading the file just
  /// then.
  class Change {
   public:
    explicit Change(DataFile& data);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    /// Whether the writes may go ahead; a failure says why.
    const Status& status() const { return status_; }

   private:
    DataFile& data_;
    Status status_;
  };

 private:
  Status synced();
  Status writable();
  Status put(uint64_t off, const void* buf, size_t len, const void* was);
  Status write_names();
  void load_names();
  void reload_names();
  std::string shown_path() const;

  std::unique_ptr<platform::File> file_;
  std::string path_;
  Names names_;
  uint32_t today_ = 0;
  std::function<Ymd()> clock_ = local_today;
  bool lost_ = false;
  bool copy_tried_ = false;  // the run's first change has had its copy, or its try
  // How many Changes are under way, one inside another.
  int changes_ = 0;
  // The day record read or written last, as the file holds it: what a
  // failed write of it puts back.
  uint32_t last_day_ = UINT32_MAX;
  unsigned char last_bytes_[record_size] = {};
};

}  // namespace store
