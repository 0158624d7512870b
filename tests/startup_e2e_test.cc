// The program's start-up, main menu and exits, run for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "support/harness.h"

namespace lumitest {
namespace {

TEST(Startup, FirstStartCreatesTheDataFile) {
  Sandbox sb;
  Result r = sb.run("6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sjis("データファイルを新規作成します\n\n") + kBanner + kMenu + "6\n");
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
  // A second start prints no creation message and leaves the file as it was.
  Result again = sb.run("6\n");
  EXPECT_EQ(again.out, kBanner + kMenu + "6\n");
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
}

TEST(Startup, ExitStatuses) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  struct Case {
    const char* keys;
    const char* when;
    std::vector<std::string> args;
    int status;
    std::string tail;
  } cases[] = {
      {"6\n", kToday, {}, 0, kMenu + "6\n"},
      {"7\n", kToday, {}, 0, kMenu + "7\n"},
      {"x\n", kToday, {}, 0, kMenu + "x\n"},
      {"\n", kToday, {}, 0, kMenu + "\n"},
      {"\x1b", kToday, {}, 1, kMenu},
      {"", kToday, {}, 1, kMenu},              // end of input counts as ESC
      {"67\n", kToday, {}, 0, kMenu + "6\n"},  // a width-1 field drops the 7
      {"6\n", kToday, {"a", "b", "c"}, 1, sjis("\nパラメータエラーです。\n")},
      {"6\n", kToday, {"/l"}, 0, kMenu + "6\n"},
      {"6\n", kToday, {"x", "/L"}, 0, kMenu + "6\n"},
      {"6\n", "2099-12-31 23:59:00", {}, 0, kMenu + "6\n"},
      {"6\n", "2100-01-01 00:00:00", {}, 1, sjis("\n使用期限が切れました。\n")},
      {"6\n", "1994-12-31 12:00:00", {}, 1, sjis("\n使用期限が切れました。\n")},
  };
  for (const Case& c : cases) {
    Result r = sb.run(c.keys, c.when, c.args);
    EXPECT_EQ(r.status, c.status) << c.keys << " at " << c.when;
    EXPECT_EQ(r.out, kBanner + c.tail) << c.keys << " at " << c.when;
  }
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
}

TEST(Startup, ThreeArgumentsStillCreateTheFile) {
  Sandbox sb;
  Result r = sb.run("", kToday, {"a", "b", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
}

}  // namespace
}  // namespace lumitest
