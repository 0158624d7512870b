/*
 * Checks with_extension on single paths, with and without folders, dots and an extension, and then
 * on one string rewritten several times.
 */
#include "store/file_name.h"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(FileName, Names) {
  struct Case {
    std::string path, ext, want;
  } cases[] = {
      {"LUMI10.DAT", "DAT", "LUMI10.DAT"},
      {"/home/p/lumi", "DAT", "/home/p/LUMI.DAT"},
      {"/home/p/lumi.exe", "DAT", "/home/p/LUMI.DAT"},
      {"/a/.b/lumi", "DAT", "/a/.b/LUMI.DAT"},          // a dot in a folder name is no extension
      {"/a/v1.5/prog.x.y", "ALL", "/a/v1.5/PROG.ALL"},  // first dot of the file name
      {"/Mixed/Case/lumi.dat", "005", "/Mixed/Case/LUMI.005"},
      {"lumi", "dat", "LUMI.DAT"},
  };
  for (Case& c : cases) {
    std::string p = c.path;
    EXPECT_EQ(with_extension(p, c.ext), c.want) << c.path;
  }
}

TEST(FileName, RewritesTheSameBufferAgainAndAgain) {
  std::string p = "/x/.local/bin/lumi";
  with_extension(p, "DAT");
  // The first call left "LUMI.DAT"; the cut behind its dot drops "DAT" before "005" is added, so
  // extensions do not pile up.
  with_extension(p, "005");
  EXPECT_EQ(p, "/x/.local/bin/LUMI.005");
  with_extension(p, "ALL");
  EXPECT_EQ(p, "/x/.local/bin/LUMI.ALL");
}

}  // namespace
}  // namespace store
