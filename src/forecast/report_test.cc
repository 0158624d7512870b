#include "forecast/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "forecast_example.h"
#include "harness.h"
#include "platform/sink.h"
#include "store/datafile.h"

namespace forecast {
namespace {

using lumitest::sjis;

const std::string kName = "TESTMACHINE           ";  // 22 bytes, as names are stored
const std::string kEq(78, '='), kDash(78, '-');

struct Report : ::testing::Test {
  void SetUp() override { memcpy(store::name[7], kName.c_str(), 23); }
  void TearDown() override { memset(store::name[7], 0, sizeof store::name[7]); }
  // The report of machine 7 for the forecast day 1995-01-11.
  static Search result(const std::vector<str2>& c, int16_t j, std::vector<int16_t> cmp) {
    Search s;
    std::copy_n(cmp.begin(), std::min<size_t>(cmp.size(), maxdays), s.cmp);
    s.days = j;
    s.max = int32_t(c.size());
    s.cands = c;
    return s;
  }
  static std::string make(const std::vector<str2>& c, int16_t j, std::vector<int16_t> cmp,
                          const std::vector<int16_t>& col) {
    return report(result(c, j, std::move(cmp)), store::name[7], int32_t(store::start + 10), col);
  }
  static std::vector<std::string> lines(const std::string& r) {
    std::vector<std::string> v;
    std::stringstream ss(r);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
  }
};

TEST_F(Report, WorkedExample) {
  std::vector<int16_t> col = {200, 0, 250, 300, -1, 280, 260, 240, 0, 310, -1};
  std::string want = lumitest::worked_example_report(kName, "1995/01/11");
  EXPECT_EQ(make({{5, 110, 310}, {3, 1069, 260}, {2, 1069, 280}, {4, 1089, 240}}, 3,
                 {310, 240, 260}, col),
            want);
}

TEST_F(Report, NoCandidates) {
  std::vector<std::string> l = lines(make({}, 7, {300, 0, 250, 0, 0, 0, 0}, {}));
  ASSERT_EQ(l.size(), 23u);
  EXPECT_EQ(l[3],
            sjis("ＢＥＳＴ１５   7日前  6日前  5日前  4日前  3日前  2日前  1日前  予想日  信頼度"));
  for (int n = 1; n <= 15; ++n)
    EXPECT_EQ(l[4 + n], sjis("実戦データ") + (n < 10 ? " " : "") + std::to_string(n) + "   ");
  EXPECT_EQ(l[20], kDash);
  EXPECT_EQ(l[21],
            sjis("予想データ     -----  -----  -----  -----  1/250  -----  1/300  ------  ------"));
  EXPECT_EQ(l[22], kEq);
}

TEST_F(Report, OnlyFifteenRowsAndTheReliableOnesCount) {
  std::vector<int16_t> col(40, 300);
  // Three rows: the first two reliable (following 300 and 301: the remainder
  // drops), the third just not (score 25 gives exactly 50.0).
  std::vector<std::string> three =
      lines(make({{0, 0, 300}, {1, 24, 301}, {2, 25, 5000}}, 1, {300}, col));
  EXPECT_EQ(three[3], sjis("ＢＥＳＴ１５   1日前  予想日  信頼度"));
  EXPECT_EQ(three[5], sjis("実戦データ 1   1/300   1/300  100.0%"));
  EXPECT_EQ(three[6], sjis("実戦データ 2   1/300   1/301   51.0%"));
  EXPECT_EQ(three[7], sjis("実戦データ 3   1/300   1/999   50.0%"));
  EXPECT_EQ(three[8], sjis("実戦データ 4   "));
  EXPECT_EQ(three[21], sjis("予想データ     1/300   1/300   75.5%"));

  // A sixteenth record, however good, is neither shown nor counted.
  std::vector<str2> c(15, str2{0, 5000, 400});
  c.push_back({0, 0, 200});
  std::vector<std::string> l = lines(make(c, 1, {300}, col));
  ASSERT_EQ(l.size(), 23u);
  EXPECT_EQ(l[19], sjis("実戦データ15   1/300   1/400    0.0%"));
  EXPECT_EQ(l[21], sjis("予想データ     1/300  ------  ------"));
}

TEST_F(Report, ThresholdsOfReliability) {
  struct Case {
    int16_t j, sub;
    float want;
    bool reliable;
  } cases[] = {
      {1, 24, 51.0102f, true},  {1, 25, 50.0f, false},    {2, 80, 55.2786f, true},
      {2, 81, 55.0f, false},    {4, 195, 65.0894f, true}, {4, 196, 65.0f, false},
      {5, 224, 70.0667f, true}, {5, 225, 70.0f, false},   {7, 195, 80.0511f, true},
      {7, 196, 80.0f, false},   {3, 0, 100.0f, true},     {7, 4900, 0.0f, false},
      {1, 32767, 0.0f, false},
  };
  for (const Case& c : cases) {
    float per = sinrai(c.j, c.sub);
    EXPECT_NEAR(per, c.want, 0.0001) << c.j << " " << c.sub;
    EXPECT_EQ(per > 5 * c.j + 45, c.reliable) << c.j << " " << c.sub;
  }
  // In a report the same line falls between 195 and 196.
  std::vector<int16_t> col(40, 300);
  std::vector<std::string> l =
      lines(make({{0, 195, 310}, {1, 196, 200}}, 7, {300, 300, 300, 300, 300, 300, 300}, col));
  EXPECT_EQ(l[5],
            sjis("実戦データ 1   1/300  1/300  1/300  1/300  1/300  1/300  1/300   1/310   80.1%"));
  EXPECT_EQ(l[6],
            sjis("実戦データ 2   1/300  1/300  1/300  1/300  1/300  1/300  1/300   1/200   80.0%"));
  EXPECT_EQ(l[21],
            sjis("予想データ     1/300  1/300  1/300  1/300  1/300  1/300  1/300   1/310   80.1%"));
}

TEST_F(Report, CellsOfAWindow) {
  // Day 1 is a holiday and day 4 holds a value below -1: neither takes a
  // cell. Day 2 has no entry. Values above 999 show as 999, in the pattern
  // and as the forecast value too; a pattern value below -1 is shown as it is.
  std::vector<int16_t> col = {1500, 0, -1, 400, -7, 500, 0, 0};
  std::vector<std::string> l = lines(make({{0, 10, 2000}}, 4, {1200, -7, 0, 1000}, col));
  EXPECT_EQ(l[5], sjis("実戦データ 1   1/999  -----  1/400  1/500   1/999   92.1%"));
  EXPECT_EQ(l[21], sjis("予想データ     1/999  -----  1/ -7  1/999   1/999   92.1%"));
  // A row that meets the file's end is filled with blank cells.
  l = lines(make({{3, 5000, 300}}, 4, {1, 1, 1, 1}, col));
  EXPECT_EQ(l[5], sjis("実戦データ 1   1/400  1/500                 1/300    0.0%"));
}

// The printer's page end under "/L" is the printer sink's: the report
// itself, whatever it is for, ends with its rule line.
TEST_F(Report, EndsWithItsRuleLine) {
  std::vector<int16_t> col(10, 300);
  std::string r = make({{0, 0, 300}}, 1, {300}, col);
  EXPECT_EQ(r.substr(r.size() - 79), kEq + "\n");
}

TEST_F(Report, AppendAndReplace) {
  char dir[] = "/tmp/lumireport-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/LUMI.ALL";
  std::vector<int16_t> col(10, 300);
  const Search s = result({{0, 0, 300}}, 1, {300});
  auto contents = [&] {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::string one = report(s, store::name[7], int32_t(store::start + 10), col);
  EXPECT_TRUE(platform::emit(file, "a", one));
  EXPECT_TRUE(platform::emit(file, "a", one));
  EXPECT_EQ(contents(), one + one);
  EXPECT_TRUE(platform::emit(file, "w", one));
  EXPECT_EQ(contents(), one);
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace forecast
