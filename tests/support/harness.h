// Drives the built lumi as a user would: a copy of the program in a
// directory of its own, keys piped in, the date set with faketime.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history.h"
#include "process.h"
#include "store/layout.h"

namespace lumitest {

inline constexpr const char* kToday = "2026-12-20 12:00:00";
inline constexpr uint32_t kTodayNo = 11676;                // day number of 2026-12-20
inline constexpr size_t kRecordSize = store::record_size;  // the data file's layout
inline constexpr int kNameLen = store::name_len;
inline constexpr int kListRows = 22;  // rows of the machine list
inline constexpr size_t kDatSize = store::file_size;
inline constexpr size_t kNamesAt = store::names_offset;

/// Whether this build runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/// UTF-8 text as the Shift-JIS bytes the program works with.
std::string sjis(std::string_view utf8);
/// Shift-JIS bytes as UTF-8, for messages.
std::string utf8(std::string_view sjis);
/// The lines of `s`, without their line ends (LF or CRLF).
std::vector<std::string> lines_of(const std::string& s);

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output converted back to Shift-JIS
  std::string err;  // standard error as written (sanitizer reports land here)
};

/// Fails the running test when `err` holds a sanitizer report.
void expect_no_sanitizer_report(const std::string& err);

/// A running lumi whose keys are sent bit by bit.
class Proc {
 public:
  explicit Proc(Child child) : child_(std::move(child)) {}
  Proc(Proc&&) = delete;
  void send(std::string_view keys) { child_.send(keys); }
  /// Waits until the output (as Shift-JIS) holds `text` `times` times; false on timeout.
  bool wait_for(std::string_view sjis_text, int times = 1, int timeout_ms = 30000);
  void signal(int sig);
  void close_input() { child_.close_input(); }
  /// Closes input, reads the rest of the output, reaps the process, and
  /// fails the test if its standard error holds a sanitizer report. After
  /// `timeout_ms` (negative: without end) it is killed and status is -1.
  Result finish(int timeout_ms = -1);
  pid_t pid() const { return child_.pid(); }
  const std::string& out();

 private:
  Child child_;
  std::string conv_;
};

/// Starts a child with standard input and output on pipes and standard
/// error in a file of its own, and runs `child` in it, which execs the
/// program (or _exits).
std::unique_ptr<Proc> start_child(const std::function<void()>& child);

/// A directory of its own with a copy of lumi in it.
class Sandbox {
 public:
  /// In a new folder under `base`.
  explicit Sandbox(const std::string& base = "/tmp");
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;

  std::string dir;  // the program's folder
  std::string exe;  // dir + "/lumi"
  std::string dat;  // dir + "/LUMI.DAT"
  /// Put before faketime in the command line (to run as another user, say).
  std::vector<std::string> prefix;
  /// A library preloaded into lumi after libfaketime (one that fails some
  /// calls, say), or empty.
  std::string preload;

  /// Runs lumi with `keys` on standard input (LF is Enter) at the local
  /// time `when`, in the working directory `cwd` (the program's folder by
  /// default); extra environment entries as NAME=VALUE.
  Result run(std::string_view keys, const char* when = kToday,
             const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
             const std::string& cwd = "");
  /// Starts lumi without waiting for it; the process is killed and reaped
  /// with its handle.
  std::unique_ptr<Proc> start(const char* when = kToday, const std::vector<std::string>& args = {},
                              const std::vector<std::string>& env = {},
                              const std::string& cwd = "");
  /// start, for another program (lumi-data beside lumi, say): the same
  /// locale, clock, prefix and preload.
  std::unique_ptr<Proc> start_program(const std::string& program, const char* when,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {},
                                      const std::string& cwd = "");

  std::string read(const std::string& file) const;  // relative to dir, or absolute
  void write(const std::string& file, std::string_view bytes) const;
  bool exists(const std::string& file) const;
  std::string path(const std::string& file) const;
};

/// A small file system of its own, mounted for the life of the object
/// where this process may mount (as root): `options` and `flags` as
/// mount(2) takes them ("size=16m", MS_NODEV).
class Tmpfs {
 public:
  explicit Tmpfs(const std::string& options, unsigned long flags = 0);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  std::string dir;
  bool mounted = false;
};

/// A command prefix that runs the program as an unprivileged user, so
/// file permissions apply even when the tests run as root; empty otherwise.
std::vector<std::string> unprivileged();
/// Whether `unprivileged` can do what it says: as root, only with setpriv.
bool can_run_unprivileged();

/// The banner and the main menu prompt as the program prints them.
inline const std::string kBanner = sjis(
    "==========================================\n"
    "パチンコ予想ソフト ルミナク2000 (03.26.2000)\n"
    "==========================================\n");
inline const std::string kMenu =
    sjis("\n1:初期化  2.登録名入力  3:データ入力  4:データ参照  5:予想  6:終了 > ");

/// How often `needle` stands in `hay`, overlaps counted.
size_t count(const std::string& hay, const std::string& needle);

/// What the safety copy `file` (relative to the sandbox's folder, or
/// absolute) holds: its bytes, uncompressed when it is compressed.
std::string copy_content(const Sandbox& sb, const std::string& file);

/// Bytes of a fresh data file: no entries, no names.
std::string fresh_dat();
int16_t value(const std::string& dat, uint32_t day, int machine);
void set_value(std::string& dat, uint32_t day, int machine, int16_t v);
std::string name_of(const std::string& dat, int machine);
void set_name(std::string& dat, int machine, std::string_view name22);
/// Where a generated history (history.h) puts its values: into the data
/// file's bytes `dat`.
PutValue values_into(std::string& dat);

}  // namespace lumitest
