// The outcome of an operation that can fail: ok, or what went wrong and a
// message for the player. Returned by the file layer and the store, which
// never print; the caller decides where the message goes.
#pragma once
#include <string>
#include <utility>

namespace platform {

/// What kind of failure a status holds.
enum class Fault {
  none,        // it worked
  sys,         // a system call failed: errno in err()
  short_read,  // the file ended before the bytes asked for
  in_use,      // another process holds the data file's lock
  bad_data,    // the bytes are not what they must be (a wrong length, say)
  refused,     // not attempted: the file is no longer there, or out of range
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  /// `what` says what failed (Shift-JIS); the errno text is added to it.
  static Status sys(int err, std::string what);
  /// A failure of any kind with a message of the caller's own.
  static Status of(Fault f, int err, std::string what) { return {f, err, std::move(what)}; }
  static Status short_read(std::string what) { return {Fault::short_read, 0, std::move(what)}; }
  static Status in_use(std::string what) { return {Fault::in_use, 0, std::move(what)}; }
  static Status bad_data(std::string what) { return {Fault::bad_data, 0, std::move(what)}; }

  bool is_ok() const { return fault_ == Fault::none; }
  explicit operator bool() const { return is_ok(); }
  Fault fault() const { return fault_; }
  int err() const { return err_; }
  /// The whole message, in Shift-JIS, without its final line end. lumi's
  /// own messages keep the blank line the screen shows before them.
  const std::string& message() const { return message_; }

  /// A later failure in the same operation (an undo that failed too): its
  /// message follows on a line of its own; the first failure's kind stays.
  Status& then(const Status& later) {
    if (later.is_ok()) return *this;
    if (is_ok()) return *this = later;
    if (!later.message_.empty()) message_ += (message_.empty() ? "" : "\n") + later.message_;
    return *this;
  }

 private:
  Status(Fault f, int e, std::string m) : fault_(f), err_(e), message_(std::move(m)) {}
  Fault fault_ = Fault::none;
  int err_ = 0;
  std::string message_;
};

}  // namespace platform
