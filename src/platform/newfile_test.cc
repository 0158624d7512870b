/*
 * Runs locking and whole-file replacement against real files in a fresh folder under /tmp, so the
 * kernel's own locks, links and modes decide the results. The lock tests open one file in several
 * roles and check who is refused and which holder is reported. The replacement tests lock a file
 * first, since replace_locked needs that open handle, then look at content, mode, owner and
 * leftover names. Handles are dropped with reset() where a later step needs the lock free.
 */
#include "platform/newfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/lumi-newfile-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // The stream is a temporary, closed at the end of its statement, so the bytes have reached the
  // file before the path is returned. `name` may contain a subfolder, which must already exist.
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    return path + "/" + name;
  }
  // A missing file reads as an empty string, so a comparison with non-empty text also proves that
  // the file is there.
  std::string get(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST(LockedFile, ReadersShareAWriterHoldsAlone) {
  TempDir t;
  const std::string f = t.put("D", "x");
  std::unique_ptr<LockedFile> r1, r2, w;
  ASSERT_TRUE(open_locked(f, Lock::shared, r1).is_ok());
  ASSERT_TRUE(open_locked(f, Lock::shared, r2).is_ok());
  EXPECT_EQ(open_locked(f, Lock::exclusive, w, nullptr, 0).fault(), Fault::in_use);
  EXPECT_FALSE(w);
  r1.reset();
  r2.reset();
  ASSERT_TRUE(open_locked(f, Lock::exclusive, w).is_ok());
  EXPECT_EQ(open_locked(f, Lock::shared, r1, nullptr, 0).fault(), Fault::in_use);
  Status missing = open_locked(t.path + "/none", Lock::shared, r1);
  EXPECT_EQ(missing.fault(), Fault::sys);
  EXPECT_EQ(missing.err(), ENOENT);
  EXPECT_EQ(open_locked(t.path, Lock::shared, r1).err(), EISDIR);
}

// lumi's opening of its data file takes the run lock: kept out by a
// rewrite, beside which nothing else runs; beside a reader it opens, and a
// reader opens beside it, but no rewrite.
TEST(LockedFile, TheStoresOpeningTakesTheSameLock) {
  TempDir t;
  const std::string f = t.put("D", "x");
  // A FIFO with no writer can block a plain open for reading; the case below expects a prompt
  // EINVAL instead.
  ASSERT_EQ(mkfifo((t.path + "/P").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int err;
  } cases[] = {{t.path + "/none", ENOENT}, {t.path, EISDIR}, {t.path + "/P", EINVAL}};
  for (const Case& c : cases) {
    std::unique_ptr<LockedFile> refused;
    Status s = open_locked(c.path, Lock::run, refused);
    EXPECT_EQ(refused, nullptr) << c.path;
    EXPECT_EQ(s.fault(), Fault::sys) << c.path;
    EXPECT_EQ(s.err(), c.err) << c.path;
  }
  std::unique_ptr<LockedFile> reader, writer, store;
  ASSERT_TRUE(open_locked(f, Lock::exclusive, writer).is_ok());
  // Starts at a value the call must overwrite, so the check below shows that the refusal itself
  // named the holder.
  Holder who = Holder::none;
  EXPECT_EQ(open_locked(f, Lock::run, store, &who).fault(), Fault::in_use);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(who, Holder::lumi_data);
  writer.reset();
  ASSERT_TRUE(open_locked(f, Lock::shared, reader).is_ok());
  ASSERT_TRUE(open_locked(f, Lock::run, store).is_ok());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->in_place());
  reader.reset();
  EXPECT_TRUE(open_locked(f, Lock::shared, reader).is_ok());
  // A reader and the store both hold the file here, and the refusal names the store.
  EXPECT_EQ(open_locked(f, Lock::exclusive, writer, &who, 0).fault(), Fault::in_use);
  EXPECT_EQ(who, Holder::lumi);
  // The store's open file now lives under E and nothing is called D, so its path no longer leads
  // to it.
  ASSERT_EQ(rename(f.c_str(), (t.path + "/E").c_str()), 0);
  EXPECT_FALSE(store->in_place());
}

TEST(ReplaceLocked, TheNewFileTakesTheNameWholeAndLocked) {
  TempDir t;
  const std::string f = t.put("D", "old content");
  // Set explicitly because the mode from creation depends on the umask; 0640 also differs from the
  // 0644 that open_new asks for, so a mode that was not copied would show.
  chmod(f.c_str(), 0640);
  // The leftover prefix for D is "D.new-": this name matches it and is removed, while "Dx.new-1"
  // differs at its second character and stays.
  t.put("D.new-99-0", "left by a killed writer");
  t.put("Dx.new-1", "someone else's");
  // This descriptor takes no lock, so it does not hinder the exclusive open, and it keeps the old
  // file reachable for fstat once the rename has taken its name away.
  int before = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);  // opened, not yet locked
  std::unique_ptr<LockedFile> old, held, reader;
  ASSERT_TRUE(open_locked(f, Lock::exclusive, old).is_ok());
  ASSERT_TRUE(replace_locked(f, *old, "new content", held).is_ok());
  EXPECT_EQ(t.get("D"), "new content");
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(t.path + "/D.new-99-0"));
  EXPECT_TRUE(std::filesystem::exists(t.path + "/Dx.new-1"));
  // Nothing else gets the new file while the writer is at work.
  EXPECT_EQ(open_locked(f, Lock::shared, reader, nullptr, 0).fault(), Fault::in_use);
  std::unique_ptr<LockedFile> lumi;
  EXPECT_EQ(open_locked(f, Lock::run, lumi).fault(), Fault::in_use);
  EXPECT_EQ(lumi, nullptr);
  held.reset();
  old.reset();
  // A reader that opened the old file before finds the new one.
  ASSERT_TRUE(open_locked(f, Lock::shared, reader).is_ok());
  uint64_t len = 0;
  ASSERT_TRUE(reader->size(len).is_ok());
  // Old and new content are both 11 bytes long, so this rules out the one-byte remnant; the text
  // comparison above tells the two apart.
  EXPECT_EQ(len, 11u);
  // And whoever locks the old one it opened sees no data file there.
  ASSERT_EQ(fstat(before, &st), 0);
  // The rename left the old file with no links, so it was cut from 11 bytes to 1.
  EXPECT_EQ(st.st_size, 1);
  ::close(before);
}

// The second hard link makes the link count 2, and the rename lowers it to 1. Only a count of 0
// leads to the cut, so E keeps its full content.
TEST(ReplaceLocked, AnOldFileWithAnotherNameIsLeftWhole) {
  TempDir t;
  const std::string f = t.put("D", "old content");
  ASSERT_EQ(link(f.c_str(), (t.path + "/E").c_str()), 0);
  std::unique_ptr<LockedFile> old, held;
  ASSERT_TRUE(open_locked(f, Lock::exclusive, old).is_ok());
  ASSERT_TRUE(replace_locked(f, *old, "new", held).is_ok());
  EXPECT_EQ(t.get("D"), "new");
  EXPECT_EQ(t.get("E"), "old content");
}

TEST(ReplaceLocked, ALinkStaysALinkAndTheFileItLeadsToIsReplacedBesideItself) {
  TempDir t;
  ASSERT_EQ(mkdir((t.path + "/real").c_str(), 0755), 0);
  const std::string real = t.put("real/REAL", "old content");
  chmod(real.c_str(), 0600);
  const std::string link = t.path + "/D";
  // The relative target is resolved from the link's own folder, not the working directory.
  ASSERT_EQ(symlink("real/REAL", link.c_str()), 0);
  std::unique_ptr<LockedFile> old, held;
  ASSERT_TRUE(open_locked(link, Lock::exclusive, old).is_ok());
  ASSERT_TRUE(replace_locked(link, *old, "new content", held).is_ok());
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(t.get("real/REAL"), "new content");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The counts show that no temporary name remains, neither beside the link nor beside the file it
  // leads to.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path), {}), 2);  // D, real
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path + "/real"), {}), 1);
}

TEST(ReplaceLocked, TheReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir t;
  const std::string f = t.put("D", "old content");
  // Ownership is stored as plain numbers, so no account with these ids has to exist.
  ASSERT_EQ(chown(f.c_str(), 12345, 23456), 0);
  chmod(f.c_str(), 0640);
  std::unique_ptr<LockedFile> old, held;
  ASSERT_TRUE(open_locked(f, Lock::exclusive, old).is_ok());
  ASSERT_TRUE(replace_locked(f, *old, "new", held).is_ok());
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(CreateNew, NeverReplacesAndTakesTheNextName) {
  TempDir t;
  t.put("c0", "taken");
  t.put("c1", "taken");
  std::string made;
  auto name = [](int n) { return "c" + std::to_string(n); };
  // name(0) and name(1) fail with EEXIST, and the loop in create_new goes on to c2.
  ASSERT_TRUE(create_new(t.path, name, "mine", 0644, nullptr, made).is_ok());
  EXPECT_EQ(made, t.path + "/c2");
  EXPECT_EQ(t.get("c2"), "mine");
  EXPECT_EQ(t.get("c0"), "taken");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path), {}), 3);
  // With no such folder, the call fails on opening the new file, before a name is asked for.
  EXPECT_FALSE(create_new(t.path + "/none", name, "x", 0644, nullptr, made).is_ok());
}

}  // namespace
}  // namespace platform
