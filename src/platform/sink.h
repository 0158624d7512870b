// Report sinks: the console "CON", the printer "PRN" (rendered by
// lumi-print beside the program, through CUPS' lp)
// and report files, each opened for one whole report or, for a run that
// appends many, once for the run.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

class Handle;

/// Writes one whole report of Shift-JIS bytes to the sink `name`, opened
/// with `mode` ("w" replaces a file, "a" appends). A report file gets the
/// whole report or nothing: a replaced one is written under a temporary
/// name beside it (`name` + ".tmp-" + six letters or digits, left behind
/// only by a run killed meanwhile) and renamed into place, and an append
/// that fails is cut back to the length the file had. A symbolic link,
/// anything but a regular file and the data file itself are refused. A sink that cannot be opened
/// or written gets a clear message on the console and the program goes on;
/// false then. For the printer the message holds the renderer's or lp's
/// own first line of error text, and a renderer or lp that has not ended
/// within the printer wait is stopped and said not to answer. With `page_feed` ("/L") a report sent
/// to the printer ends its page with a form feed.
[[nodiscard]] bool emit(const std::string& name, const char* mode, std::string_view sjis,
                        bool page_feed = false);

/// A report file that a run appends report after report to through one
/// descriptor, opened with the first report and closed by `finish`; what
/// `emit` does with "a" for each report, at one write a report. The file
/// is checked once, at the opening, as `emit` checks it (no link, nothing
/// but a regular file, not the data file), and the open descriptor keeps
/// writing to the file checked even if the name is given to another.
/// Not synced, as a single append is not.
class Appender {
 public:
  explicit Appender(std::string path);
  /// Finishes the file if `finish` was not called.
  ~Appender();
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  /// Appends one whole report. False when the file could not be opened
  /// (said at the first report) or the report did not get there whole: the
  /// file is then cut back to its length before the report (before the
  /// first one when the close then fails too), or removed when this run
  /// made it and nothing of it is kept, it is said on the console why, and
  /// the file takes no more reports.
  [[nodiscard]] bool add(std::string_view sjis);
  /// Closes the file. A file system that tells of a failed write only at
  /// the close (NFS) has not taken the run's reports for sure: the file is
  /// then cut back to its length before the first report (removed when
  /// this run made it), it is said why, and false. False also after a
  /// report failed (said then); true when no report was added.
  [[nodiscard]] bool finish();

 private:
  bool open();
  // Closes the file. After the failure `why` of a report, or when the
  // close fails, cuts it back to `keep` bytes (to its length at the
  // opening when the close failed) and says so; false then.
  bool close(Status why, off_t keep);
  // Cuts the file back to `keep` bytes through `spare` (null: none), or
  // removes it; ok when the file is as before.
  Status cut_back(Handle* spare, off_t keep) const;

  std::string path_;
  std::unique_ptr<Handle> file_;
  bool failed_ = false;
  bool made_ = false;  // this run made the file
  off_t start_ = 0;    // its length at the opening
  off_t end_ = 0;      // and after the last whole report
};

/// How long the printer's renderer and lp may each take before the
/// printer is said not to answer and they are stopped.
inline constexpr int default_printer_wait_ms = 30000;
/// Another bound, for a build of the program made for its tests only.
void set_printer_wait(int wait_ms);

/// Sends what the printer's renderer would be given (Shift-JIS, controls
/// made visible, the page end of "/L" added) to `print` instead (nullptr:
/// the printer again), so a test running the program in-process prints
/// nothing. `print` says why it failed on the console, as the printer
/// does, and returns false then.
void set_printer(bool (*print)(std::string_view text));

/// Names the data file (as the store opened it), so that no report is ever
/// written into it under another name (a hard link, say).
void protect_file(const std::string& path);

}  // namespace platform
