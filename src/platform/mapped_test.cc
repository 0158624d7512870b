#include "platform/mapped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/harness.h"

namespace platform {
namespace {

// A file of three pages, 'a', 'b' and 'c', open for reading and writing.
struct ThreePages {
  std::string path;
  int fd = -1;
  long page = sysconf(_SC_PAGESIZE);
  ThreePages() {
    char t[] = "/tmp/lumi-mapped-XXXXXX";
    fd = mkstemp(t);
    path = t;
    for (char c : {'a', 'b', 'c'}) {
      std::string p(static_cast<size_t>(page), c);
      EXPECT_EQ(write(fd, p.data(), p.size()), static_cast<ssize_t>(p.size()));
    }
  }
  ~ThreePages() {
    close(fd);
    unlink(path.c_str());
  }
};

// A file cut short under its mapping: what lay past the new end reads as
// zeros instead of ending the program, and the view says it is no longer
// intact; what is left reads as it was, and a new mapping is intact.
TEST(Mapped, FileCutShortReadsZerosAndIsNotIntact) {
  ThreePages f;
  std::unique_ptr<Mapped> m = Mapped::map(f.fd, static_cast<size_t>(3 * f.page));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->intact());
  EXPECT_EQ(m->data()[2 * f.page + 5], 'c');
  ASSERT_EQ(ftruncate(f.fd, f.page), 0);
  EXPECT_EQ(m->data()[2 * f.page + 5], 0);
  EXPECT_EQ(m->data()[f.page], 0);
  EXPECT_EQ(m->data()[3], 'a');
  EXPECT_FALSE(m->intact());
  std::unique_ptr<Mapped> again = Mapped::map(f.fd, static_cast<size_t>(f.page));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->intact());
  EXPECT_FALSE(m->intact());
}

// A SIGBUS that is no mapped file's still goes to what was there before:
// the default, which ends the program by that signal, or a sanitizer's
// report.
TEST(Mapped, OtherBusErrorsStillEndTheProgram) {
  ThreePages f;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<Mapped> m = Mapped::map(f.fd, static_cast<size_t>(f.page));
    raise(SIGBUS);
    _exit(0);
  }
  // The child's only exit is 0: any other code is how a signal ended it.
  const int code = lumitest::wait_child(pid);
  ASSERT_NE(code, -1) << "the child was not reaped";
  if (lumitest::kSanitized) {
    EXPECT_NE(code, 0) << "the signal was swallowed";
    return;
  }
  EXPECT_EQ(code, 128 + SIGBUS);
}

}  // namespace
}  // namespace platform
