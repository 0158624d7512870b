// An in-memory data file that records what is done to it and can be told
// to fail, so store code can be tested against every fault.
#pragma once
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"

namespace lumitest {

class MemFile : public platform::File {
 public:
  /// One call as it was made: 'r', 'w' or 's', where, how much, whether
  /// it succeeded whole, and for a write the bytes asked to be written.
  struct Op {
    char kind;
    uint64_t off;
    size_t len;
    bool ok;
    std::string data;
  };

  explicit MemFile(std::string content) : bytes(std::move(content)) {}

  platform::IoResult read_at(uint64_t off, void* buf, size_t len) override {
    platform::IoResult r = do_read(off, buf, len);
    log.push_back({'r', off, len, r.ok(len), {}});
    return r;
  }

  platform::IoResult write_at(uint64_t off, const void* buf, size_t len) override {
    platform::IoResult r = do_write(off, buf, len);
    log.push_back({'w', off, len, r.ok(len),
                   log_written ? std::string(static_cast<const char*>(buf), len) : std::string()});
    return r;
  }

  platform::Status sync() override {
    int e = do_sync();
    log.push_back({'s', 0, 0, e == 0, {}});
    return e ? platform::sys_error(e) : platform::Status::ok();
  }

  platform::Status size(uint64_t& len) override {
    len = bytes.size();
    return platform::Status::ok();
  }

  std::string bytes;
  std::vector<Op> log;
  bool log_written = true;  // whether the log keeps the bytes of each write
  int reads = 0, writes = 0, syncs = 0;
  // Fault injection: the call after this many succeeded fails (-1: never).
  int fail_read_after = -1, fail_write_after = -1, fail_sync_after = -1;
  int read_err = EIO, write_err = ENOSPC, sync_err = EIO;
  size_t short_by = 0;  // a failing read comes back this many bytes short, without errno
  size_t torn = 0;      // bytes of a failing write that still land
  uint64_t fail_reads_from = UINT64_MAX;  // every read reaching this offset fails with read_err
  bool dirty = false;                     // written since the last sync

 private:
  platform::IoResult do_read(uint64_t off, void* buf, size_t len) {
    ++reads;
    platform::IoResult r;
    if (off + len > fail_reads_from) {
      r.err = read_err;
      return r;
    }
    if (fail_read_after >= 0 && reads > fail_read_after) {
      r.err = read_err;
      r.n = short_by ? len - short_by : 0;
      if (short_by) r.err = 0;
      if (r.n && off < bytes.size())
        memcpy(buf, bytes.data() + off, std::min(r.n, bytes.size() - off));
      return r;
    }
    if (off >= bytes.size()) return r;
    r.n = std::min<size_t>(len, bytes.size() - off);
    memcpy(buf, bytes.data() + off, r.n);
    return r;
  }

  platform::IoResult do_write(uint64_t off, const void* buf, size_t len) {
    ++writes;
    dirty = true;
    platform::IoResult r;
    if (fail_write_after >= 0 && writes > fail_write_after) {
      // A torn write: part of it may land before the error.
      size_t part = std::min(len, torn);
      if (off + part > bytes.size()) bytes.resize(off + part);
      memcpy(&bytes[off], buf, part);
      r.n = part;
      r.err = write_err;
      return r;
    }
    if (off + len > bytes.size()) bytes.resize(off + len);
    memcpy(&bytes[off], buf, len);
    r.n = len;
    return r;
  }

  int do_sync() {
    ++syncs;
    if (fail_sync_after >= 0 && syncs > fail_sync_after) return sync_err;
    dirty = false;
    return 0;
  }
};

}  // namespace lumitest
