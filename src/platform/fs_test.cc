/*
 * Runs the system's own file system, reached through posix_fs(), against real files in a throwaway
 * folder under /tmp. Each test that touches files makes a TempDir first, so that the folder
 * outlives the handles declared after it and goes when the test ends. Results come back as a
 * Status plus out-parameters, and the tests check them against what plain streams and stat see on
 * the disk. The last test swaps in another Fs with set_fs and must swap it out again, since the
 * one in use is shared by the whole process.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "platform/lock.h"

namespace platform {
namespace {

// A folder of its own for one test. Its destructor deletes the folder with all it holds, so a test
// that stops early at an ASSERT still cleans up.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the six X in place, so the template has to be a writable array and not a
    // string literal.
    char t[] = "/tmp/lumi-fs-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string at(const std::string& name) const { return path + "/" + name; }
  std::string put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file, so the bytes are on view to whoever opens the returned path next.
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
  // Reads the file afresh by name, not through the handle under test. A missing file reads as an
  // empty string, just as an empty one does.
  std::string get(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// Each failure is the system's errno, with no message of its own: the
// caller says what it was doing.
TEST(PosixFs, FailuresAreTheErrnoWithoutAMessage) {
  TempDir t;
  t.put("file", "x");
  // The link's target is relative, so it resolves inside the temporary folder, next to the link.
  ASSERT_EQ(symlink("file", t.at("link").c_str()), 0);
  Fs& f = posix_fs();
  std::unique_ptr<Handle> h;
  std::vector<std::string> names;
  std::string text;
  struct stat st;
  // One call that must fail and the errno it must give. The lambdas capture by reference and share
  // h, names, st and text, so they may run only while these locals live.
  struct Case {
    const char* what;
    std::function<Status()> call;
    int err;
  } cases[] = {
      {"open missing", [&] { return f.open(t.at("none"), O_RDONLY, 0, h); }, ENOENT},
      {"open O_EXCL", [&] { return f.open(t.at("file"), O_WRONLY | O_CREAT | O_EXCL, 0600, h); },
       EEXIST},
      {"open link O_NOFOLLOW", [&] { return f.open(t.at("link"), O_RDONLY | O_NOFOLLOW, 0, h); },
       ELOOP},
      {"link over a file", [&] { return f.link(t.at("file"), t.at("link")); }, EEXIST},
      {"rename missing", [&] { return f.rename(t.at("none"), t.at("other")); }, ENOENT},
      {"unlink missing", [&] { return f.unlink(t.at("none")); }, ENOENT},
      {"mkdir existing", [&] { return f.mkdir(t.path, 0700); }, EEXIST},
      {"list missing", [&] { return f.list(t.at("none"), names); }, ENOENT},
      {"list a file", [&] { return f.list(t.at("file"), names); }, ENOTDIR},
      {"stat missing", [&] { return f.stat(t.at("none"), st); }, ENOENT},
      {"lstat missing", [&] { return f.lstat(t.at("none"), st); }, ENOENT},
      {"readlink a file", [&] { return f.readlink(t.at("file"), text); }, EINVAL},
      {"realpath missing", [&] { return f.realpath(t.at("none"), text); }, ENOENT},
      {"temporary in no folder",
       [&] {
         // create_temporary takes its template by reference, so the path goes into a variable
         // first. The folder "none" does not exist, hence ENOENT.
         text = t.at("none/x.XXXXXX");
         return f.create_temporary(text, h);
       },
       ENOENT},
  };
  for (const Case& c : cases) {
    Status s = c.call();
    EXPECT_EQ(s.fault(), Fault::sys) << c.what;
    EXPECT_EQ(s.err(), c.err) << c.what;
    EXPECT_EQ(s.message(), "") << c.what;
  }
  // The refused exclusive open and the refused link must have left the existing file's bytes
  // alone.
  EXPECT_EQ(t.get("file"), "x");
}

TEST(PosixFs, NamesLinksAndFolders) {
  TempDir t;
  t.put("file", "abc");
  ASSERT_EQ(symlink("file", t.at("link").c_str()), 0);
  Fs& f = posix_fs();
  std::vector<std::string> names;
  ASSERT_TRUE(f.list(t.path, names).is_ok());
  // A folder's entries come in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "link"}));  // no "." nor ".."
  // stat follows the link and reports the regular file; lstat reports the link itself.
  struct stat st, lst;
  ASSERT_TRUE(f.stat(t.at("link"), st).is_ok());
  ASSERT_TRUE(f.lstat(t.at("link"), lst).is_ok());
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  std::string target, real, base;
  ASSERT_TRUE(f.readlink(t.at("link"), target).is_ok());
  EXPECT_EQ(target, "file");
  ASSERT_TRUE(f.realpath(t.at("link"), real).is_ok());
  // The temporary folder's own path may run through a symbolic link, so the expected result is
  // built on its resolved form and not on t.path.
  ASSERT_TRUE(f.realpath(t.path, base).is_ok());
  EXPECT_EQ(real, base + "/file");
  // A second hard link is made, renamed and removed in turn; each step needs the name that the
  // step before it left behind.
  ASSERT_TRUE(f.link(t.at("file"), t.at("second")).is_ok());
  ASSERT_TRUE(f.rename(t.at("second"), t.at("third")).is_ok());
  ASSERT_TRUE(f.unlink(t.at("third")).is_ok());
  ASSERT_TRUE(f.mkdir(t.at("sub"), 0700).is_ok());
  std::unique_ptr<Handle> dir;
  // A folder can be opened for reading only; the handle serves to sync the folder itself.
  ASSERT_TRUE(f.open(t.at("sub"), O_RDONLY | O_DIRECTORY, 0, dir).is_ok());
  EXPECT_TRUE(dir->sync().is_ok());
}

// A file made without a name appears only when it is linked in, and never
// over another file.
TEST(PosixFs, AnUnnamedFileIsLinkedInWhole) {
  TempDir t;
  t.put("taken", "old");
  Fs& f = posix_fs();
  std::unique_ptr<Handle> h;
  Status s = f.open_unnamed(t.path, O_RDWR, 0600, h);
  // Not every file system can make a file without a name. ENOTSUP therefore skips the test, while
  // any other error fails it on the next line.
  if (s.err() == ENOTSUP) GTEST_SKIP() << "no unnamed files here";
  ASSERT_TRUE(s.is_ok());
  // The offset -1 means the handle's current position, here the start of the new file.
  ASSERT_TRUE(h->write_at(-1, "new", 3).ok(3));
  ASSERT_TRUE(h->sync().is_ok());
  std::vector<std::string> names;
  ASSERT_TRUE(f.list(t.path, names).is_ok());
  // The one name is "taken": the open file, though written and synced, is not listed yet.
  EXPECT_EQ(names.size(), 1u);
  // The refused link must leave the handle usable, because the same handle is linked under a free
  // name just below.
  EXPECT_EQ(f.link_unnamed(*h, t.at("taken")).err(), EEXIST);
  EXPECT_EQ(t.get("taken"), "old");
  ASSERT_TRUE(f.link_unnamed(*h, t.at("made")).is_ok());
  EXPECT_EQ(t.get("made"), "new");
  EXPECT_EQ(f.open_unnamed(t.at("none"), O_RDWR, 0600, h).err(), ENOENT);
}

TEST(PosixFs, ATemporaryFileGetsAFreshName) {
  TempDir t;
  // Both calls start from the same template, so any difference between a and b comes from the
  // names filled in.
  std::string a = t.at("r.tmp-XXXXXX"), b = a;
  std::unique_ptr<Handle> ha, hb;
  ASSERT_TRUE(posix_fs().create_temporary(a, ha).is_ok());
  ASSERT_TRUE(posix_fs().create_temporary(b, hb).is_ok());
  EXPECT_NE(a, b);
  // The X are replaced one for one, so the length stays the same and none of the placeholder is
  // left.
  EXPECT_EQ(a.size(), t.at("r.tmp-XXXXXX").size());
  EXPECT_EQ(a.find("XXXXXX"), std::string::npos);
  struct stat st;
  // The name handed back must be that of a file that really exists.
  EXPECT_TRUE(posix_fs().stat(a, st).is_ok());
}

// What an opening does to its file: transfers at an offset or at its
// position, length, mode, a second opening that outlives it, the close.
TEST(PosixFs, AnOpeningReadsWritesAndCuts) {
  TempDir t;
  Fs& f = posix_fs();
  std::unique_ptr<Handle> h, dup;
  ASSERT_TRUE(f.open(t.at("f"), O_RDWR | O_CREAT | O_EXCL, 0600, h).is_ok());
  EXPECT_GE(h->fd(), 0);
  ASSERT_TRUE(h->write_at(-1, "hello", 5).ok(5));
  // Writing at offset 1 replaces two bytes of "hello" and leaves the rest, giving "hELlo".
  ASSERT_TRUE(h->write_at(1, "EL", 2).ok(2));
  char buf[8] = {};
  // Eight bytes are asked for and five exist, so r.n is 5 with no error: a short read at the end
  // is not a failure.
  IoResult r = h->read_at(0, buf, sizeof buf);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(std::string(buf, r.n), "hELlo");  // short: the end of the file
  ASSERT_TRUE(h->chmod(0640).is_ok());
  // The duplicate is taken before the close and used after it, so the truncate and stat below show
  // that it stays open by itself.
  ASSERT_TRUE(h->duplicate(dup).is_ok());
  ASSERT_TRUE(h->close().is_ok());
  EXPECT_TRUE(h->close().is_ok());  // closed once only
  ASSERT_TRUE(dup->truncate(2).is_ok());
  struct stat st;
  ASSERT_TRUE(dup->stat(st).is_ok());
  EXPECT_EQ(st.st_size, 2);
  // The mask drops the file type bits and keeps the permissions, which chmod changed from 0600 to
  // 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(t.get("f"), "hE");
}

// The byte locks belong to the opening: a second opening of the same file
// in the same process is kept out as another process would be.
TEST(PosixFs, ByteLocksAndTheBusyMarkBelongToTheOpening) {
  TempDir t;
  const std::string p = t.put("f", "x");
  Fs& f = posix_fs();
  std::unique_ptr<Handle> a, b;
  ASSERT_TRUE(f.open(p, O_RDWR, 0, a).is_ok());
  ASSERT_TRUE(f.open(p, O_RDWR, 0, b).is_ok());
  // What a holds, what b then asks for and how long b may wait. Only shared beside shared is
  // granted.
  struct Case {
    ByteLock held, wanted;
    int wait_ms;
    bool taken;
  } cases[] = {
      {ByteLock::shared, ByteLock::shared, 0, true},
      {ByteLock::shared, ByteLock::exclusive, 0, false},
      {ByteLock::exclusive, ByteLock::shared, 0, false},
      {ByteLock::exclusive, ByteLock::exclusive, 30, false},  // waited for, in vain
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(a->lock(kRunLockAt, c.held, 0).is_ok());
    // Even a shared lock counts as held elsewhere when seen from b, whereas a does not see its
    // own.
    EXPECT_TRUE(b->locked_elsewhere(kRunLockAt));
    EXPECT_FALSE(a->locked_elsewhere(kRunLockAt));
    Status s = b->lock(kRunLockAt, c.wanted, c.wait_ms);
    EXPECT_EQ(s.is_ok(), c.taken);
    if (!c.taken) {
      // A wait that runs out gives the same errno as a refusal at once.
      EXPECT_EQ(s.err(), EWOULDBLOCK);
    }
    // Called whether or not b got its lock. Both openings let go here so that the next row starts
    // from an unlocked byte, which the last check confirms.
    b->unlock(kRunLockAt);
    a->unlock(kRunLockAt);
    EXPECT_FALSE(b->locked_elsewhere(kRunLockAt));
  }
  ASSERT_TRUE(a->mark_busy().is_ok());
  EXPECT_EQ(b->mark_busy().err(), EWOULDBLOCK);
  // Destroying the opening gives up its busy mark, so b can now take it.
  a.reset();
  EXPECT_TRUE(b->mark_busy().is_ok());
}

// A test's file system takes the place of the system's until it is taken
// away; the clock the programs read is its clock.
class FixedClock : public Fs {
 public:
  explicit FixedClock(std::time_t at) : at_(at) {}
  Status open(const std::string& p, int fl, mode_t m, std::unique_ptr<Handle>& o) override {
    return sys().open(p, fl, m, o);
  }
  Status open_unnamed(const std::string& d, int fl, mode_t m, std::unique_ptr<Handle>& o) override {
    return sys().open_unnamed(d, fl, m, o);
  }
  Status link_unnamed(Handle& h, const std::string& at) override {
    return sys().link_unnamed(h, at);
  }
  Status create_temporary(std::string& p, std::unique_ptr<Handle>& o) override {
    return sys().create_temporary(p, o);
  }
  Status rename(const std::string& a, const std::string& b) override { return sys().rename(a, b); }
  Status link(const std::string& a, const std::string& b) override { return sys().link(a, b); }
  Status unlink(const std::string& p) override { return sys().unlink(p); }
  Status mkdir(const std::string& p, mode_t m) override { return sys().mkdir(p, m); }
  Status list(const std::string& d, std::vector<std::string>& n) override {
    return sys().list(d, n);
  }
  Status stat(const std::string& p, struct stat& st) override { return sys().stat(p, st); }
  Status lstat(const std::string& p, struct stat& st) override { return sys().lstat(p, st); }
  Status readlink(const std::string& p, std::string& t) override { return sys().readlink(p, t); }
  Status realpath(const std::string& p, std::string& o) override { return sys().realpath(p, o); }
  mode_t umask() override { return sys().umask(); }
  // The one answer that is not passed on to the system: the time given at construction, the same
  // on each call.
  std::time_t now() override { return at_; }

 private:
  static Fs& sys() { return posix_fs(); }
  std::time_t at_;
};

TEST(PosixFs, ATestsFileSystemIsTheOneInUse) {
  struct tm when = {};
  // tm_year counts from 1900 and tm_mon from 0, so 2031 is stored as 131 and February as 1, while
  // the results below are expected as 2031 and 2.
  when.tm_year = 2031 - 1900;
  when.tm_mon = 1;  // February
  when.tm_mday = 28;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  // A negative value lets mktime work out whether summer time applies, so the local time survives
  // the round trip in any time zone.
  when.tm_isdst = -1;
  FixedClock clock(mktime(&when));
  EXPECT_EQ(&fs(), &posix_fs());
  // From here until set_fs(nullptr) the process holds a pointer to a local object. The check in
  // between is an EXPECT, since an ASSERT would return early and leave that pointer dangling.
  set_fs(&clock);
  EXPECT_EQ(&fs(), &clock);
  LocalTime t = local_time();
  LocalDate d = local_date();
  set_fs(nullptr);
  EXPECT_EQ(&fs(), &posix_fs());
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{2031, 2, 28, 23, 59, 58}));
  EXPECT_EQ((std::vector<int>{d.year, d.month, d.day}), (std::vector<int>{2031, 2, 28}));
}

}  // namespace
}  // namespace platform
