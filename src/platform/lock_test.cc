#include "platform/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/proc_locks.h"

namespace platform {
namespace {

struct TempFile {
  std::string dir, path;
  TempFile() {
    char t[] = "/tmp/lumi-lock-XXXXXX";
    dir = mkdtemp(t);
    path = dir + "/D";
    std::ofstream(path, std::ios::binary) << "data";
  }
  ~TempFile() { std::filesystem::remove_all(dir); }
};

const char* name(Lock l) {
  switch (l) {
    case Lock::shared:
      return "shared";
    case Lock::apart:
      return "apart";
    case Lock::exclusive:
      return "exclusive";
    case Lock::run:
      return "run";
  }
  return "?";
}

// Who may open the data file beside whom, and who the one kept out is
// told holds it. No one waits here.
TEST(DataLock, WhoMayOpenBesideWhom) {
  const Holder ok = Holder::none;
  struct Case {
    Lock held, wanted;
    bool opens;
    Holder who;  // told to the one kept out; on success, who holds the run lock
  } cases[] = {
      {Lock::shared, Lock::shared, true, ok},
      {Lock::shared, Lock::apart, true, ok},
      {Lock::shared, Lock::run, true, ok},
      {Lock::shared, Lock::exclusive, false, Holder::unknown},  // a reader does not say
      {Lock::apart, Lock::shared, true, Holder::lumi_data},
      {Lock::apart, Lock::apart, true, Holder::lumi_data},
      {Lock::apart, Lock::run, false, Holder::lumi_data},
      {Lock::apart, Lock::exclusive, false, Holder::lumi_data},
      {Lock::exclusive, Lock::shared, false, Holder::lumi_data},
      {Lock::exclusive, Lock::apart, false, Holder::lumi_data},
      {Lock::exclusive, Lock::run, false, Holder::lumi_data},
      {Lock::exclusive, Lock::exclusive, false, Holder::lumi_data},
      {Lock::run, Lock::shared, true, Holder::lumi},  // lumi runs, but writes nothing now
      {Lock::run, Lock::apart, false, Holder::lumi},
      {Lock::run, Lock::run, false, Holder::lumi},
      {Lock::run, Lock::exclusive, false, Holder::lumi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.held)) + " held, " + name(c.wanted) + " wanted");
    TempFile t;
    std::unique_ptr<LockedFile> held, wanted;
    ASSERT_TRUE(open_locked(t.path, c.held, held).is_ok());
    Holder who = Holder::none;
    Status s = open_locked(t.path, c.wanted, wanted, &who, 0);
    EXPECT_EQ(s.fault(), c.opens ? Fault::none : Fault::in_use);
    EXPECT_EQ(who, c.who);
    // What a refused opening had taken is given back: once the holder is
    // gone, every role opens.
    wanted.reset();
    held.reset();
    for (Lock l : {Lock::exclusive, Lock::run}) {
      std::unique_ptr<LockedFile> f;
      EXPECT_TRUE(open_locked(t.path, l, f, nullptr, 0).is_ok()) << name(l);
    }
  }
}

// The locks belong to the opening: another descriptor of the same file,
// opened and closed by the same process (a safety copy read through one of
// its own), leaves them in place, as it would not a process's fcntl lock.
TEST(DataLock, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  TempFile t;
  std::unique_ptr<LockedFile> lumi, other;
  ASSERT_TRUE(open_locked(t.path, Lock::run, lumi).is_ok());
  int fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  Holder who;
  EXPECT_EQ(open_locked(t.path, Lock::run, other, &who, 0).fault(), Fault::in_use);
  EXPECT_EQ(who, Holder::lumi);
  // The file itself is as it was: the locks lie far past its end.
  uint64_t len = 0;
  ASSERT_TRUE(lumi->size(len).is_ok());
  EXPECT_EQ(len, 4u);
}

// A reader that has read lets go and keeps the file open: a rewrite may
// start, and the reader can still say which file it read.
TEST(DataLock, AReaderLetsGoAndKeepsTheFile) {
  TempFile t;
  std::unique_ptr<LockedFile> reader, writer;
  ASSERT_TRUE(open_locked(t.path, Lock::shared, reader).is_ok());
  reader->let_go();
  EXPECT_TRUE(open_locked(t.path, Lock::exclusive, writer, nullptr, 0).is_ok());
  char c;
  EXPECT_EQ(reader->read_at(0, &c, 1).n, 1u);
}

// lumi's change holds readers off until it is whole, and a reader gives up
// after the time it was given, saying that lumi is writing.
TEST(DataLock, AReaderWaitsForLumisChangeButNotForever) {
  TempFile t;
  std::unique_ptr<LockedFile> lumi;
  ASSERT_TRUE(open_locked(t.path, Lock::run, lumi).is_ok());
  ASSERT_TRUE(lumi->begin_change().is_ok());
  std::unique_ptr<LockedFile> reader;
  Holder who = Holder::none;
  EXPECT_EQ(open_locked(t.path, Lock::shared, reader, &who, 50).fault(), Fault::in_use);
  EXPECT_EQ(who, Holder::lumi);
  EXPECT_FALSE(reader);
  // A reader that came while lumi writes gets the file once lumi is done.
  std::atomic<bool> done{false};
  Status got;
  std::thread late([&] {
    got = open_locked(t.path, Lock::shared, reader, &who, 60000);
    done = true;
  });
  ASSERT_TRUE(lumitest::wait_until_listed(t.path, kContentLockAt, "READ", true));
  EXPECT_FALSE(done);
  lumi->end_change();
  late.join();
  EXPECT_TRUE(got.is_ok()) << got.message();
  EXPECT_EQ(who, Holder::lumi);  // and learns that lumi runs
}

// lumi's change waits for the readers reading at that moment; lumi itself
// never gives up on them (a reader's hold is one reading of the file).
TEST(DataLock, LumisChangeWaitsForAReader) {
  TempFile t;
  std::unique_ptr<LockedFile> lumi, reader;
  ASSERT_TRUE(open_locked(t.path, Lock::run, lumi).is_ok());
  ASSERT_TRUE(open_locked(t.path, Lock::shared, reader).is_ok());
  std::atomic<bool> begun{false};
  std::thread change([&] {
    EXPECT_TRUE(lumi->begin_change().is_ok());
    begun = true;
  });
  ASSERT_TRUE(lumitest::wait_until_listed(t.path, kContentLockAt, "WRITE", true));
  EXPECT_FALSE(begun);
  reader.reset();
  change.join();
  EXPECT_TRUE(begun);
  EXPECT_TRUE(lumitest::lock_listed(t.path, kContentLockAt, "WRITE", false));
  lumi->end_change();
  EXPECT_FALSE(lumitest::lock_listed(t.path, kContentLockAt, "WRITE", false));
}

}  // namespace
}  // namespace platform
