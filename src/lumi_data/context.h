// What every lumi-data command shares: where the data file is, what day it
// is, how it talks to the player, and the exit status it ends with.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/status.h"
#include "store/image.h"

namespace lumi_data {

/// Exit statuses: done, refused or failed, a bad command line.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Context {
  std::string program;  // this program file's full path
  std::string file;     // --file PATH; empty for LUMI.DAT beside the program
  int status = kOk;     // what the program ends with; commands set it

  /// The data file: `file`, or LUMI.DAT in the program file's folder.
  std::string data_path() const;
  /// The day number of the local date: -1 before 1995-01-01, and at most
  /// the calendar's last day.
  int32_t today() const;
  /// Opens the data file under `lock` and reads it whole (readers share
  /// the lock, beside a running lumi too, and say so; writers hold it
  /// alone).
  platform::Status open(platform::Lock lock, store::HeldData& held) const;
  /// Says what `s` holds on standard error and sets `status` to failed:
  /// how a command ends that cannot go on.
  void fail(const platform::Status& s);
  /// A message (Shift-JIS, no line end) on standard error; status failed.
  void fail(std::string_view sjis);
};

/// Shift-JIS text to standard output or standard error, converted to the
/// locale's encoding, every control byte (but the line feed) shown as '?'.
/// Data written with out_raw goes out unconverted.
void out(std::string_view sjis);
void err(std::string_view sjis);
void out_raw(std::string_view bytes);
/// The program's own text that steers the terminal (a progress line
/// redrawn after a carriage return) to standard error: controls kept.
void err_steering(std::string_view sjis);

}  // namespace lumi_data
