// What the program does with a data file it cannot trust or cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "support/harness.h"

namespace lumitest {
namespace {

bool contains(const std::string& out, const char* utf8_text) {
  return out.find(sjis(utf8_text)) != std::string::npos;
}

TEST(DataFileE2E, SecondInstanceIsRefused) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  std::unique_ptr<Proc> first = sb.start();
  ASSERT_TRUE(first->wait_for(sjis("6:終了 > ")));
  // The first is in the middle of data entry, one value stored.
  first->send("3\n5\n350\n");
  ASSERT_TRUE(first->wait_for(sjis("の確率"), 2));
  for (const char* keys : {"6\n", "3\n5\n120\n", ""}) {
    Result second = sb.run(keys);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(contains(second.out, "他の lumi が使用中です")) << utf8(second.out);
    EXPECT_FALSE(contains(second.out, "1:初期化"));
  }
  // The first goes on as if nothing had happened.
  first->send("120\n*\n\n6\n");
  EXPECT_EQ(first->finish().status, 0);
  std::string want = fresh_dat();
  set_value(want, kTodayNo, 5, 350);
  set_value(want, kTodayNo - 1, 5, 120);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

TEST(DataFileE2E, WrongLengthIsRefusedAndLeftAlone) {
  Sandbox sb;
  std::string longer = fresh_dat() + "x";
  for (const std::string& bytes : {fresh_dat().substr(0, 1000), longer}) {
    sb.write("LUMI.DAT", bytes);
    Result r = sb.run("6\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "長さが正しくありません")) << utf8(r.out);
    // And the way back to a safety copy.
    const std::string hint = "ファイルには手を加えずに終了します。\n安全コピーの一覧は " + sb.dir +
                             "/lumi-data backups で見られ、" + sb.dir +
                             "/lumi-data restore コピーの名前 でそのコピーに戻せます。";
    EXPECT_TRUE(contains(r.out, hint.c_str())) << utf8(r.out);
    EXPECT_EQ(sb.read("LUMI.DAT"), bytes);
  }
}

TEST(DataFileE2E, EmptyFileIsMadeAfresh) {
  Sandbox sb;
  sb.write("LUMI.DAT", "");
  Result r = sb.run("6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "データファイルを新規作成します"));
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
}

TEST(DataFileE2E, ReadOnlyFileAndUnwritableFolder) {
  Sandbox sb;
  sb.prefix = unprivileged();
  if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv";
  // The folder belongs to another user: nothing can be created in it.
  if (geteuid() != 0) chmod(sb.dir.c_str(), 0555);
  Result none = sb.run("6\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.out, "を作成できません")) << utf8(none.out);
  EXPECT_FALSE(sb.exists("LUMI.DAT"));
  // A data file the user may read but not write.
  chmod(sb.dir.c_str(), 0755);
  sb.write("LUMI.DAT", fresh_dat());
  chmod(sb.dat.c_str(), 0444);
  Result ro = sb.run("6\n");
  EXPECT_EQ(ro.status, 1);
  EXPECT_TRUE(contains(ro.out, "を更新用に開けません")) << utf8(ro.out);
  EXPECT_EQ(sb.read("LUMI.DAT"), fresh_dat());
}

TEST(DataFileE2E, DataFileIsADirectory) {
  Sandbox sb;
  mkdir(sb.dat.c_str(), 0755);
  Result r = sb.run("6\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "を更新用に開けません")) << utf8(r.out);
}

}  // namespace
}  // namespace lumitest
