/*
 * Checks the output-path functions against real files in a fresh temporary folder. The first test
 * lays out a file, a folder, a FIFO and symbolic links, then compares what examine_output makes of
 * each path. The second runs write_replacing twice on one name to compare modes, and the last
 * passes an examined target on to write_output. The fixture makes the folder before each test and
 * removes it after, so no test sees another's files.
 */
#include "platform/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumi-output-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { (void)!system(("rm -rf " + dir).c_str()); }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

TEST_F(Output, WhatAPathNames) {
  mkdir(at("folder").c_str(), 0755);
  mkfifo(at("fifo").c_str(), 0600);
  FILE* f = fopen(at("file").c_str(), "w");
  fclose(f);
  // Relative targets resolve against the folder holding the link, not the working folder: link2
  // leads to link, then to file.
  symlink("file", at("link").c_str());
  symlink("link", at("link2").c_str());
  symlink("nowhere", at("dangling").c_str());
  symlink("loop", at("loop").c_str());
  symlink("/dev/stdout", at("out").c_str());
  struct Case {
    std::string path;
    OutputKind kind;
    // A descriptor keeps the path as given, even through a link; otherwise it is where the links
    // end, so "dangling" gives "nowhere".
    std::string resolved;  // the path to write, where one is written
    int fd;
  } cases[] = {
      {"-", OutputKind::descriptor, "-", 1},
      {"/dev/stdout", OutputKind::descriptor, "/dev/stdout", 1},
      {"/dev/stderr", OutputKind::descriptor, "/dev/stderr", 2},
      {"/proc/self/fd/2", OutputKind::descriptor, "/proc/self/fd/2", 2},
      {at("out"), OutputKind::descriptor, at("out"), 1},
      {at("new.csv"), OutputKind::absent, at("new.csv"), -1},
      {at("file"), OutputKind::regular, at("file"), -1},
      {at("link2"), OutputKind::regular, at("file"), -1},
      {at("dangling"), OutputKind::absent, at("nowhere"), -1},
      {at("fifo"), OutputKind::stream, at("fifo"), -1},
      {"/dev/null", OutputKind::stream, "/dev/null", -1},
      {at("folder"), OutputKind::folder, at("folder"), -1},
  };
  for (const Case& c : cases) {
    OutputTarget t;
    ASSERT_TRUE(examine_output(c.path, t).is_ok()) << c.path;
    EXPECT_EQ(t.kind, c.kind) << c.path;
    EXPECT_EQ(t.path, c.resolved) << c.path;
    EXPECT_EQ(t.fd, c.fd) << c.path;
  }
  OutputTarget t;
  // "loop" names itself, so following it fails, while the table expects success.
  EXPECT_EQ(examine_output(at("loop"), t).err(), ELOOP);
}

TEST_F(Output, ReplacingKeepsTheModeAndANewFileFollowsTheUmask) {
  // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back once the file
  // is made.
  mode_t old = umask(027);
  EXPECT_EQ(new_file_mode(), 0640u);
  ASSERT_TRUE(write_replacing(at("a"), "one").is_ok());
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(at("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  chmod(at("a").c_str(), 0600);
  ASSERT_TRUE(write_replacing(at("a"), "two").is_ok());
  ASSERT_EQ(stat(at("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 3);
  // Nothing beside it: no temporary name is left.
  EXPECT_EQ(system(("test $(ls -A " + dir + " | wc -l) -eq 1").c_str()), 0);
  EXPECT_EQ(write_replacing(at("missing/a"), "x").err(), ENOENT);
}

TEST_F(Output, AFullDeviceIsAFailedWrite) {
  OutputTarget t;
  ASSERT_TRUE(examine_output("/dev/full", t).is_ok());
  // Without the device the path is absent, and write_output would try to make a regular file in
  // /dev.
  if (t.kind != OutputKind::stream) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(write_output(t, "x").err(), ENOSPC);
}

}  // namespace
}  // namespace platform
