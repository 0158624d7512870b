// A read-only view of a file's bytes in memory, so a reader that only looks
// at them needs no copy of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

/// Bytes of a file mapped read-only, unmapped when this goes away.
///
/// Cutting the file short while it is mapped would end the program with
/// SIGBUS at the next read past the new end. Such a read instead finds a
/// page of zero bytes, and the view stops being intact: a reader checks
/// `intact()` after reading and before using what it read.
class Mapped {
 public:
  /// The first `len` bytes of the file open as `fd`, read in ahead, or
  /// nullptr when the system will not map them (the caller then reads them
  /// instead) or every guard is in use.
  static std::unique_ptr<Mapped> map(int fd, size_t len);
  ~Mapped();
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return len_; }
  /// False once a read found part of the file gone.
  bool intact() const;

 private:
  Mapped(const unsigned char* data, size_t len, int slot) : data_(data), len_(len), slot_(slot) {}
  const unsigned char* data_;
  size_t len_;
  int slot_;  // its guard
};

}  // namespace platform
