#include "lumi_data/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "store/image.h"

namespace lumi_data {

namespace {

// Reads `fd` until its end: a pipe's size says nothing of what will come.
platform::Status read_to_end(int fd, const std::string& shown, std::string& bytes) {
  bytes.clear();
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::Status::sys(errno, shown + "を読み込めません");
    if (n == 0) return platform::Status::ok();
    if (bytes.size() + static_cast<size_t>(n) > kMaxInput)
      return platform::Status::bad_data(shown + "が大きすぎます（" +
                                        std::to_string(kMaxInput >> 20) + " MB まで）");
    bytes.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

platform::Status read_input(const std::string& path, std::string& bytes) {
  if (path == "-") return read_to_end(STDIN_FILENO, "標準入力", bytes);
  const std::string shown = "ファイル" + store::shown_path(path);
  // Not blocking in open(): a FIFO nobody writes to would hold it for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return platform::Status::sys(errno, shown + "を開けません");
  struct stat st;
  platform::Status s = platform::Status::ok();
  if (fstat(fd, &st) != 0) {
    s = platform::Status::sys(errno, shown + "を開けません");
  } else if (S_ISDIR(st.st_mode)) {
    s = platform::Status::bad_data(shown + "はフォルダです");
  } else {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode) && st.st_size > 0)
      bytes.reserve(std::min(static_cast<size_t>(st.st_size), kMaxInput));
    s = read_to_end(fd, shown, bytes);
  }
  ::close(fd);
  return s;
}

}  // namespace lumi_data
