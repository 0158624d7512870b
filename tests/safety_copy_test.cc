// lumi's safety copies of the data file, run for real: none for a run that
// changes nothing, one before the first change of a run, one before every
// initialisation, the ten newest kept, and an initialisation refused when
// its copy cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

const std::string kInitialising = sjis("初期化中です\n");
const std::string kCannot = sjis("安全コピーを作れません");
const std::string kNoInit = sjis("安全コピーがないので初期化はしません\n");

// The copies in the backup folder, oldest first (the names sort by time,
// and a second one within a second gets -1, -2, ...).
std::vector<std::string> copies(const Sandbox& sb) {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(sb.path("backup"), ec))
    v.push_back(e.path().filename());
  auto seq = [](const std::string& n) {
    size_t dash = n.find('-', sizeof "LUMI-20261220-120000" - 1);
    return dash == std::string::npos ? 0 : std::stoi(n.substr(dash + 1));
  };
  std::sort(v.begin(), v.end(), [&](const std::string& a, const std::string& b) {
    std::string ta = a.substr(0, 20), tb = b.substr(0, 20);
    return ta != tb ? ta < tb : seq(a) < seq(b);
  });
  return v;
}

std::string sample_dat() {
  std::string dat = fresh_dat();
  draw(Sawtooth{.base = 100, .step = 1, .span = 50, .rise = 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       kTodayNo - 30, kTodayNo, values_into(dat));
  set_name(dat, 7, "SEVEN");
  return dat;
}

TEST(SafetyCopy, ARunThatChangesNothingMakesNone) {
  // Browsing, a forecast, the prompts of every maintenance dialog left
  // empty, a value out of range, a name read that meets the end of input.
  for (const char* keys : {"4\n7\n2\n7\n\n5\n7\n\n\n5\n\n6\n", "1\n\n2\n\n3\n\n6\n",
                           "3\n7\n-\n\b\b21\n100\n*\n\n6\n", "2\n3\n"}) {
    SCOPED_TRACE(keys);
    Sandbox sb;
    sb.write("LUMI.DAT", sample_dat());
    sb.run(keys);
    EXPECT_FALSE(sb.exists("backup") && !copies(sb).empty());
    EXPECT_TRUE(sb.read("LUMI.DAT") == sample_dat());
  }
}

TEST(SafetyCopy, TheFirstValueOrNameOfARunIsPrecededByOne) {
  for (const char* keys :
       {"3\n7\n350\n120\n*\n\n2\n3\nABC\n\n6\n", "2\n3\nABC\n\n3\n7\n350\n*\n\n6\n"}) {
    SCOPED_TRACE(keys);
    Sandbox sb;
    const std::string before = sample_dat();
    sb.write("LUMI.DAT", before);
    Result r = sb.run(keys);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> c = copies(sb);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].starts_with("LUMI-20261220-1200") && c[0].ends_with(".DAT.zst")) << c[0];
    EXPECT_TRUE(copy_content(sb, "backup/" + c[0]) == before);
    EXPECT_EQ(count(r.out, kCannot), 0u);  // a copy made says nothing
  }
}

TEST(SafetyCopy, EveryInitialisationIsPrecededByOne) {
  Sandbox sb;
  std::string dat = sample_dat();
  sb.write("LUMI.DAT", dat);
  // A value, then two initialisations: a copy before the value, and one
  // before each initialisation holding the file as it was then.
  Result r = sb.run("3\n8\n999\n*\n\n1\n7\n8\n\n6\n");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> c = copies(sb);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(copy_content(sb, "backup/" + c[0]) == dat);
  set_value(dat, kTodayNo, 8, 999);
  EXPECT_TRUE(copy_content(sb, "backup/" + c[1]) == dat);
  for (uint32_t d = 0; d < 38351; ++d) set_value(dat, d, 7, -1);
  set_name(dat, 7, "______________________");
  EXPECT_TRUE(copy_content(sb, "backup/" + c[2]) == dat);
  EXPECT_EQ(count(r.out, kInitialising), 2u);
}

TEST(SafetyCopy, TwelveRunsLeaveTheTenNewest) {
  Sandbox sb;
  std::string dat = sample_dat();
  sb.write("LUMI.DAT", dat);
  std::vector<std::string> before;
  for (int run = 0; run < 12; ++run) {
    before.push_back(dat);
    sb.run("3\n9\n" + std::to_string(200 + run) + "\n*\n\n6\n");
    set_value(dat, kTodayNo, 9, static_cast<int16_t>(200 + run));
  }
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  std::vector<std::string> c = copies(sb);
  ASSERT_EQ(c.size(), 10u);
  for (size_t i = 0; i < c.size(); ++i)
    EXPECT_TRUE(copy_content(sb, "backup/" + c[i]) == before[i + 2]) << c[i];
}

TEST(SafetyCopy, ACopyThatCannotBeMadeIsSaidAndStopsAnInitialisation) {
  Sandbox sb;
  const std::string dat = sample_dat();
  sb.write("LUMI.DAT", dat);
  // As root, run as another user so that the folder's mode applies.
  sb.prefix = unprivileged();
  chmod(sb.dat.c_str(), 0666);
  ASSERT_EQ(mkdir(sb.path("backup").c_str(), 0555), 0);
  // Values and a name are stored all the same, the failure said once; the
  // initialisation is refused, every time it is asked for.
  Result r = sb.run("3\n8\n999\n998\n*\n\n2\n3\nABC\n\n1\n7\n7\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, kCannot), 3u) << utf8(r.out);
  EXPECT_EQ(count(r.out, kNoInit), 2u);
  EXPECT_EQ(count(r.out, kInitialising), 0u);
  std::string want = dat;
  set_value(want, kTodayNo, 8, 999);
  set_value(want, kTodayNo - 1, 8, 998);
  set_name(want, 3, "ABC                   ");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_TRUE(copies(sb).empty());
  // The refusal stands just above the machine prompt that follows it.
  EXPECT_NE(r.out.find(kNoInit + sjis("\n初期化をする台を選んで下さい > ")), std::string::npos)
      << utf8(r.out);
}

// The undo the manual promises: a wrong initialisation put right with
// lumi-data restore and the copy lumi made just before it.
TEST(SafetyCopy, AWrongInitialisationIsUndoneWithLumiDataRestore) {
  Sandbox sb;
  add_lumi_data(sb);
  const std::string dat = sample_dat();
  sb.write("LUMI.DAT", dat);
  ASSERT_EQ(sb.run("1\nx\n\n6\n").status, 0);  // a letter: machine 0 cleared
  ASSERT_FALSE(sb.read("LUMI.DAT") == dat);
  std::vector<std::string> c = copies(sb);
  ASSERT_EQ(c.size(), 1u);
  Result r = run_data(sb, {"restore", c[0]});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

}  // namespace
}  // namespace lumitest
