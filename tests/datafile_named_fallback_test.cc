// The data file's creation where the system makes no file without a name
// (O_TMPFILE refused, as on some file systems): a named temporary file
// beside it takes its place, and nothing of it is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/lock.h"
#include "support/harness.h"

namespace {
std::atomic<bool> refuse_unnamed{false};
std::atomic<int> refused{0};
}  // namespace

// Every open of this test binary passes through here; only while the test
// asks for it is a file without a name refused.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (refuse_unnamed && (flags & O_TMPFILE) == O_TMPFILE) {
    ++refused;
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace lumitest {
namespace {

TEST(DataFileCreation, NamedTemporaryWhenNoUnnamedFileCanBeMade) {
  Sandbox sb;
  const std::string content = fresh_dat();
  refuse_unnamed = true;
  std::unique_ptr<platform::LockedFile> f;
  platform::Status made = platform::create_locked(sb.dat, content, nullptr, f);
  refuse_unnamed = false;
  ASSERT_GT(refused.load(), 0) << "the unnamed file was never tried";
  ASSERT_TRUE(f) << made.err();
  EXPECT_TRUE(sb.read("LUMI.DAT") == content);
  // Held locked: no other start can take it.
  int other = ::open(sb.dat.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  // Beside the programs only the data file: no temporary name is left.
  DIR* d = opendir(sb.dir.c_str());
  ASSERT_TRUE(d);
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  for (const std::string& n : names)
    if (n.rfind("lumi", 0) != 0) files.push_back(n);
  EXPECT_EQ(files, std::vector<std::string>{"LUMI.DAT"});
}

}  // namespace
}  // namespace lumitest
