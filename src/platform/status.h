// Failures as values: what went wrong and the message to show for it, so
// that the caller decides where it is shown (the screen, standard error).
#pragma once
#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  enum class Kind {
    ok,
    error,       // a system call failed: `err` holds errno
    short_read,  // a file ended before what was asked for
    refused,     // not attempted: the state or the arguments forbid it
  };

  /// Success.
  Status() = default;
  static Status failure(Kind kind, int err, std::string message) {
    Status s;
    s.kind_ = kind;
    s.err_ = err;
    s.message_ = std::move(message);
    return s;
  }

  bool ok() const { return kind_ == Kind::ok; }
  explicit operator bool() const { return ok(); }
  Kind kind() const { return kind_; }
  int err() const { return err_; }
  /// Shift-JIS text, each line ending in a line feed; empty when the
  /// failure has been told before (or for success).
  const std::string& message() const { return message_; }

  /// A later failure in the same operation (an undo that failed too): its
  /// message follows; the first failure's kind stays.
  Status& then(const Status& later) {
    if (later.ok()) return *this;
    if (ok()) return *this = later;
    message_ += later.message_;
    return *this;
  }

 private:
  Kind kind_ = Kind::ok;
  int err_ = 0;
  std::string message_;
};

}  // namespace platform
