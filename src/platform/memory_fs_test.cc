/*
 * Exercises the in-memory file system through the same Fs and Handle calls the program makes, then
 * checks the outcome with the look-only helpers (content, look, names, exists). Each test, and in
 * the crash table each row, builds a fresh MemoryFs, so call numbers and faults never carry over.
 * Setup such as put and make_dirs is not counted as a call, so the numbers given to fail_call and
 * crash_at count only Fs and Handle calls made after them. After a crash, restart() has to come
 * before anything can be opened again.
 */
#include "platform/memory_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

// Uses EXPECT because ASSERT's bare return does not compile in a function that returns a value.
// The test therefore goes on after a failed open, and the caller may get a null handle.
std::unique_ptr<Handle> opened(MemoryFs& fs, const std::string& path, int flags,
                               mode_t mode = 0666) {
  std::unique_ptr<Handle> h;
  EXPECT_TRUE(fs.open(path, flags, mode, h).is_ok()) << path;
  return h;
}

// Offset -1 writes at the opening's current position, so successive calls append to each other. A
// failed ASSERT leaves only this helper, not the test that called it.
void write_all(Handle& h, std::string_view s) {
  ASSERT_TRUE(h.write_at(-1, s.data(), s.size()).ok(s.size()));
}

TEST(MemoryFs, AnswersAsLinuxDoes) {
  MemoryFs fs;
  fs.put("/t/a", "aaa");
  fs.make_dirs("/t/dir");
  fs.put_symlink("/t/link", "a");
  fs.put_symlink("/t/dangling", "nowhere");
  std::unique_ptr<Handle> h;
  struct stat st;
  std::string target, tmp = "/t/x";
  std::vector<std::string> names;
  // The calls run while the array is being filled, top to bottom, before the loop checks any of
  // them. Each is expected to fail and change nothing: later rows still need /t/a to be a file and
  // /t/dir a folder.
  struct Case {
    const char* what;
    Status got;
    int err;
  } cases[] = {
      {"missing", fs.open("/t/none", O_RDONLY, 0, h), ENOENT},
      {"exclusive over a file", fs.open("/t/a", O_RDWR | O_CREAT | O_EXCL, 0666, h), EEXIST},
      {"a folder to write", fs.open("/t/dir", O_RDWR, 0, h), EISDIR},
      {"a file as a folder", fs.open("/t/a", O_RDONLY | O_DIRECTORY, 0, h), ENOTDIR},
      {"a link not followed", fs.open("/t/link", O_RDONLY | O_NOFOLLOW, 0, h), ELOOP},
      {"under a file", fs.open("/t/a/b", O_RDONLY, 0, h), ENOTDIR},
      {"link over a name", fs.link("/t/a", "/t/link"), EEXIST},
      {"link of a folder", fs.link("/t/dir", "/t/dir2"), EPERM},
      {"rename of nothing", fs.rename("/t/none", "/t/b"), ENOENT},
      {"rename of a file over a folder", fs.rename("/t/a", "/t/dir"), EISDIR},
      {"unlink of a folder", fs.unlink("/t/dir"), EISDIR},
      {"mkdir over a name", fs.mkdir("/t/a", 0755), EEXIST},
      {"readlink of a file", fs.readlink("/t/a", target), EINVAL},
      {"stat through a dangling link", fs.stat("/t/dangling", st), ENOENT},
      {"list of a file", fs.list("/t/a", names), ENOTDIR},
      {"a temporary not so named", fs.create_temporary(tmp, h), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.fault(), Fault::sys);
    EXPECT_EQ(c.got.err(), c.err);
  }
  EXPECT_TRUE(fs.lstat("/t/dangling", st).is_ok());
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string real;
  // "." drops out, "dir/.." leads back to /t, and the link's target "a" is taken from the folder
  // holding the link, giving /t/a.
  EXPECT_TRUE(fs.realpath("/t/./dir/../link", real).is_ok());
  EXPECT_EQ(real, "/t/a");
}

TEST(MemoryFs, FilesNamesAndModes) {
  MemoryFs fs;
  fs.make_dirs("/t");
  fs.set_umask(027);
  auto h = opened(fs, "/t/f", O_WRONLY | O_CREAT | O_TRUNC);
  write_all(*h, "hello ");
  write_all(*h, "world");
  EXPECT_TRUE(h->close().is_ok());
  EXPECT_EQ(fs.content("/t/f"), "hello world");
  struct stat st;
  ASSERT_TRUE(fs.look("/t/f", st));
  // 0666 with the bits of umask 027 taken away leaves 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A link is a second name of one file; a rename moves a name over another.
  EXPECT_TRUE(fs.link("/t/f", "/t/g").is_ok());
  ASSERT_TRUE(fs.look("/t/g", st));
  EXPECT_EQ(st.st_nlink, 2u);
  fs.put("/t/h", "other");
  // The rename takes /t/g away from the first file, whose link count falls from 2 to 1, and /t/h
  // ceases to exist, leaving only f and g.
  EXPECT_TRUE(fs.rename("/t/h", "/t/g").is_ok());
  EXPECT_EQ(fs.content("/t/g"), "other");
  ASSERT_TRUE(fs.look("/t/f", st));
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(fs.names("/t"), (std::vector<std::string>{"f", "g"}));
  // A file made without a name appears only when it is given one.
  std::unique_ptr<Handle> u;
  ASSERT_TRUE(fs.open_unnamed("/t", O_RDWR, 0666, u).is_ok());
  write_all(*u, "new");
  EXPECT_EQ(fs.names("/t").size(), 2u);
  // The refused link must leave the handle usable, since the next line names the same file.
  EXPECT_EQ(fs.link_unnamed(*u, "/t/f").err(), EEXIST);
  EXPECT_TRUE(fs.link_unnamed(*u, "/t/n").is_ok());
  EXPECT_EQ(fs.content("/t/n"), "new");
  // Temporaries get steady names of six letters or digits.
  std::string tmp = "/t/f.new-XXXXXX";
  ASSERT_TRUE(fs.create_temporary(tmp, u).is_ok());
  EXPECT_EQ(tmp.size(), std::string("/t/f.new-XXXXXX").size());
  EXPECT_NE(tmp, "/t/f.new-XXXXXX");
  ASSERT_TRUE(fs.look(tmp, st));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A dangling link is followed to where the file is made.
  fs.put_symlink("/t/l", "made");
  // The handle returned is dropped at once; only the file's creation matters. "made" is relative,
  // so it lands in /t.
  opened(fs, "/t/l", O_WRONLY | O_CREAT);
  EXPECT_TRUE(fs.exists("/t/made"));
}

TEST(MemoryFs, LocksBelongToTheOpeningAndOtherProcessesHoldTheirs) {
  MemoryFs fs;
  fs.put("/t/d", "data");
  auto a = opened(fs, "/t/d", O_RDWR);
  auto b = opened(fs, "/t/d", O_RDWR);
  EXPECT_TRUE(a->lock(100, ByteLock::shared, 0).is_ok());
  EXPECT_TRUE(b->lock(100, ByteLock::shared, 0).is_ok());
  EXPECT_EQ(b->lock(101, ByteLock::exclusive, 0).err(), 0);
  // A lock in the way is refused at once whatever wait is asked for, so the 1000 cannot slow the
  // test.
  EXPECT_EQ(a->lock(101, ByteLock::shared, 1000).err(), EWOULDBLOCK);
  EXPECT_TRUE(a->locked_elsewhere(101));
  // An opening's own lock does not count as elsewhere: b holds byte 101, so only a sees it as
  // locked.
  EXPECT_FALSE(b->locked_elsewhere(101));
  // A duplicate shares the opening: its close drops none of the locks.
  std::unique_ptr<Handle> dup;
  ASSERT_TRUE(b->duplicate(dup).is_ok());
  dup.reset();
  EXPECT_TRUE(a->locked_elsewhere(101));
  // This was the last handle of b's opening, so now its locks go.
  b.reset();
  EXPECT_FALSE(a->locked_elsewhere(101));
  // Another process's lock, and its flock mark.
  int other = fs.open_as_other("/t/d");
  ASSERT_GE(other, 0);
  EXPECT_TRUE(fs.lock_as_other(other, ByteLock::exclusive, 200));
  // A negative position takes flock's mark instead of a byte lock; the close below must release
  // both.
  EXPECT_TRUE(fs.lock_as_other(other, ByteLock::exclusive, -1));
  EXPECT_EQ(a->lock(200, ByteLock::shared, -1).err(), EWOULDBLOCK);
  EXPECT_EQ(a->mark_busy().err(), EWOULDBLOCK);
  fs.close_as_other(other);
  EXPECT_TRUE(a->lock(200, ByteLock::shared, 0).is_ok());
  EXPECT_TRUE(a->mark_busy().is_ok());
}

TEST(MemoryFs, FailsTheCallChosenAndRecordsEveryCall) {
  MemoryFs fs;
  fs.put("/t/a", "aaa");
  // Counted from here, the open is call 1 and the first write call 2. The fault strikes once, so
  // the same write then succeeds.
  fs.fail_call(2, ENOSPC);
  auto h = opened(fs, "/t/a", O_RDWR);
  IoResult w = h->write_at(0, "b", 1);
  EXPECT_EQ(w.err, ENOSPC);
  EXPECT_EQ(fs.content("/t/a"), "aaa");  // the failed call did nothing
  EXPECT_TRUE(h->write_at(0, "b", 1).ok(1));
  EXPECT_TRUE(h->sync().is_ok());
  h.reset();
  std::vector<std::string> ops;
  for (const MemoryFs::Call& c : fs.calls()) {
    ops.push_back(c.op);
    EXPECT_EQ(c.path, "/t/a");
  }
  // The failed write is recorded too, and dropping the handle records the close.
  EXPECT_EQ(ops, (std::vector<std::string>{"open", "write", "write", "sync", "close"}));
  EXPECT_EQ(fs.content("/t/a"), "baa");
}

// A replacement done the careful way (written, synced, renamed, folder
// synced) and done carelessly: what each crash point leaves.
TEST(MemoryFs, AKillKeepsWhatWasWrittenAPowerLossWhatWasSynced) {
  struct Case {
    MemoryFs::Crash how;
    bool sync_file, sync_dir;
    size_t crash_at;  // 0: after the last call
    std::string left;
  };
  // The call numbers below hold only when both syncs are done, since leaving one out shifts the
  // later calls. A crash at call 7 stops the folder's sync itself, so the old name survives; at 8
  // that sync is complete and the new one does.
  const Case cases[] = {
      {MemoryFs::Crash::kill, false, false, 0, "new"},
      {MemoryFs::Crash::power_loss, false, false, 0, "old"},  // the rename never reached the disk
      {MemoryFs::Crash::power_loss, true, false, 0, "old"},
      {MemoryFs::Crash::power_loss, false, true, 0, ""},  // the name, but none of the bytes
      {MemoryFs::Crash::power_loss, true, true, 0, "new"},
      {MemoryFs::Crash::power_loss_names_written, false, false, 0, ""},  // renamed, never synced
      {MemoryFs::Crash::power_loss_names_written, true, false, 0, "new"},
      // open 1, write 2, sync 3, close 4, rename 5, open 6, sync 7, close 8
      {MemoryFs::Crash::kill, true, true, 5, "old"},
      {MemoryFs::Crash::kill, true, true, 6, "new"},
      {MemoryFs::Crash::power_loss, true, true, 7, "old"},
      {MemoryFs::Crash::power_loss, true, true, 8, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    MemoryFs fs;
    fs.put("/t/f", "old");
    // Set before the first open, so that open is call 1. Results below are ignored because calls
    // from the crash on fail.
    if (c.crash_at) fs.crash_at(c.crash_at, c.how);
    {
      // The inner scope closes the file before the rename, which makes the close call 4.
      std::unique_ptr<Handle> h;
      (void)fs.open("/t/f.tmp", O_WRONLY | O_CREAT | O_EXCL, 0666, h);
      if (h) {
        (void)h->write_at(0, "new", 3);
        if (c.sync_file) (void)h->sync();
      }
    }
    (void)fs.rename("/t/f.tmp", "/t/f");
    if (c.sync_dir) {
      std::unique_ptr<Handle> d;
      if (fs.open("/t", O_RDONLY | O_DIRECTORY, 0, d).is_ok()) (void)d->sync();
    }
    // The unlink only gives the crash a call to land on; both handles are closed by then.
    if (!c.crash_at) {
      // Without a crash point of its own, it comes after the last call.
      fs.crash_at(1, c.how);
      (void)fs.unlink("/t/none");
    }
    EXPECT_TRUE(fs.crashed());
    fs.restart();
    EXPECT_EQ(fs.content("/t/f"), c.left);
    EXPECT_FALSE(fs.crashed());
  }
}

TEST(MemoryFs, AfterACrashNothingHappensAndTheLocksGoWithTheProgram) {
  MemoryFs fs;
  fs.put("/t/d", "data");
  int other = fs.open_as_other("/t/d");
  ASSERT_TRUE(fs.lock_as_other(other, ByteLock::shared, 300));
  auto h = opened(fs, "/t/d", O_RDWR);
  ASSERT_TRUE(h->lock(301, ByteLock::exclusive, 0).is_ok());
  // Set after the open and the lock, so the write is the call that crashes.
  fs.crash_at(1, MemoryFs::Crash::kill);
  EXPECT_EQ(h->write_at(0, "x", 1).err, EIO);
  EXPECT_EQ(fs.unlink("/t/d").err(), EIO);
  h.reset();  // the dead program's close does nothing
  EXPECT_TRUE(fs.exists("/t/d"));
  EXPECT_EQ(fs.content("/t/d"), "data");
  std::unique_ptr<Handle> probe;
  EXPECT_EQ(fs.open("/t/d", O_RDONLY, 0, probe).err(), EIO);  // still dead
  fs.restart();
  probe = opened(fs, "/t/d", O_RDONLY);
  // Stops here if the open failed, as the lines below use the handle.
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(probe->locked_elsewhere(301));  // the program's lock is gone
  EXPECT_TRUE(probe->locked_elsewhere(300));   // the other process's stays
}

}  // namespace
}  // namespace platform
