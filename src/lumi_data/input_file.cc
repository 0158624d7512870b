#include "lumi_data/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/file.h"
#include "platform/fs.h"
#include "store/image.h"

namespace lumi_data {

namespace {

// Reads with `read` (one chunk at a time, a short one at the end) until
// the end: a pipe's size says nothing of what will come.
template <typename Read>
platform::Status read_to_end(Read read, const std::string& shown, std::string& bytes) {
  bytes.clear();
  char buf[1 << 16];
  while (true) {
    platform::IoResult r = read(buf, sizeof buf);
    if (bytes.size() + r.n > kMaxInput)
      return platform::Status::bad_data(shown + "が大きすぎます（" +
                                        std::to_string(kMaxInput >> 20) + " MB まで）");
    bytes.append(buf, r.n);
    if (r.err) return platform::Status::sys(r.err, shown + "を読み込めません");
    if (r.n < sizeof buf) return platform::Status::ok();
  }
}

}  // namespace

platform::Status read_input(const std::string& path, std::string& bytes) {
  if (path == "-")
    return read_to_end(
        [](void* buf, size_t len) { return platform::read_full(STDIN_FILENO, -1, buf, len); },
        "標準入力", bytes);
  const std::string shown = "ファイル" + store::shown_path(path);
  // Not blocking in open(): a FIFO nobody writes to would hold it for ever.
  // Opened as any file, not only a regular one: a pipe (<(...)) is read too.
  std::unique_ptr<platform::Handle> f;
  if (platform::Status s = platform::fs().open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, f); !s)
    return platform::Status::sys(s.err(), shown + "を開けません");
  struct stat st;
  if (platform::Status s = f->stat(st); !s)
    return platform::Status::sys(s.err(), shown + "を開けません");
  if (S_ISDIR(st.st_mode)) return platform::Status::bad_data(shown + "はフォルダです");
  // What is read may then wait for a writer; a failure here only leaves the
  // reads as they were.
  (void)f->set_blocking();
  if (S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(std::min(static_cast<size_t>(st.st_size), kMaxInput));
  return read_to_end([&](void* buf, size_t len) { return f->read_at(-1, buf, len); }, shown, bytes);
}

}  // namespace lumi_data
