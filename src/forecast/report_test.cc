#include "forecast/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

#include "platform/sink.h"
#include "store/calendar.h"
#include "store/datafile.h"
#include "store/pvalue.h"
#include "support/forecast_example.h"
#include "support/harness.h"

namespace forecast {
namespace {

using lumitest::sjis;

const std::string kName = "TESTMACHINE           ";  // 22 bytes, as names are stored
const std::string kEq(78, '='), kDash(78, '-');

struct Report : ::testing::Test {
  // The report of a machine named kName for the forecast day 1995-01-11.
  static Search result(const std::vector<Candidate>& c, int16_t j, std::vector<int16_t> cmp) {
    Search s;
    std::copy_n(cmp.begin(), std::min<size_t>(cmp.size(), maxdays), s.recent);
    s.period = j;
    s.count = int32_t(c.size());
    s.candidates = c;
    return s;
  }
  static std::string make(const std::vector<Candidate>& c, int16_t j, std::vector<int16_t> cmp,
                          const std::vector<int16_t>& col) {
    return report(result(c, j, std::move(cmp)), kName, int32_t(store::start + 10), col);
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
  std::vector<Candidate> c(15, Candidate{0, 5000, 400});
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
    float per = reliability(c.j, c.sub);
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
  std::string one = report(s, kName, int32_t(store::start + 10), col);
  EXPECT_TRUE(platform::emit(file, "a", one));
  EXPECT_TRUE(platform::emit(file, "a", one));
  EXPECT_EQ(contents(), one + one);
  EXPECT_TRUE(platform::emit(file, "w", one));
  EXPECT_EQ(contents(), one);
  unlink(file.c_str());
  rmdir(dir);
}

// The report as it was first written, one snprintf per field: the bytes
// report() keeps to.
std::string printf_report(const Search& s, const char* name, int32_t ld, Column col) {
  static const std::string head = sjis("\n《%22s》 予想日 %04d/%02d/%02d\n"),
                           best15 = sjis("\nＢＥＳＴ１５   "), ago = sjis("%d日前  "),
                           titles = sjis("予想日  信頼度\n"), row = sjis("実戦データ%2d   "),
                           fore = sjis("\n予想データ     ");
  auto put = [](std::string& r, const std::string& fmt, auto... a) {
    char buf[128];
    int n = snprintf(buf, sizeof buf, fmt.c_str(), a...);
    if (n > 0) r.append(buf, std::min<size_t>(n, sizeof buf - 1));
  };
  const int16_t j = s.period;
  std::string r;
  store::Ymd day = store::date(static_cast<uint32_t>(ld));
  put(r, head, name, day.year, day.month, day.day);
  r += kEq + best15;
  for (int n = j; n >= 1; --n) put(r, ago, n);
  r += titles + kEq + "\n";
  const Outcome o = outcome(s);
  int16_t k = 1;
  for (int32_t i = 0; i < o.shown; ++i, ++k) {
    const Candidate& b = s.candidates[i];
    put(r, row, k);
    int16_t cells = 0;
    for (size_t d = b.start; cells < j && d < col.size(); ++d) {
      if (col[d] > 0) {
        put(r, "1/%3d  ", store::pvalue(col[d]));
        ++cells;
      } else if (col[d] == store::no_entry) {
        r += "-----  ";
        ++cells;
      }
    }
    for (; cells < j; ++cells) r += "       ";
    put(r, " 1/%3d  %5.1f%%\n", store::pvalue(b.following), double(reliability(j, b.score)));
  }
  for (int16_t e = k; e <= best; ++e) put(r, row + "\n", e);
  r += kDash + fore;
  for (int pos = j - 1; pos >= 0; --pos)
    if (s.recent[pos] != 0)
      put(r, "1/%3d  ", store::pvalue(s.recent[pos]));
    else
      r += "-----  ";
  if (o.value)
    put(r, " 1/%3d  %5.1f%%\n", store::pvalue(int16_t(*o.value)), double(o.mean));
  else
    r += "------  ------\n";
  return r + kEq + "\n";
}

TEST(ReportText, SameBytesAsOnePrintfPerField) {
  const std::vector<std::string> names = {
      "",
      "ABCDEFGHIJKLMNOPQRSTU",    // 21 bytes
      "ABCDEFGHIJKLMNOPQRSTUV",   // 22
      "ABCDEFGHIJKLMNOPQRSTUVW",  // 23: not cut
      sjis("海物語スペシャル"),
      sjis("ＣＲ花満開１２３４５Ｘ"),  // 22 bytes, all of them double
      sjis("ﾊﾝｶｸ 台"),
      std::string(50, 'N'),  // far longer than a name
  };
  // The forecast days: the first and last of the file, days before it
  // (1995/01/00, 1995/01/-9), one past the years a 16-bit year reaches, and
  // random ones.
  const int32_t fixed_days[] = {int32_t(store::start), int32_t(store::start + store::total - 1),
                                int32_t(store::start - 1), int32_t(store::start - 10),
                                std::numeric_limits<int32_t>::max()};
  const int n_fixed = int(std::size(fixed_days));
  std::mt19937 rng(1515);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // A value as the data file may hold it: mostly odds, with holidays, no
  // entries, and values below -1 and above 999.
  auto value = [&]() -> int16_t {
    switch (pick(10)) {
      case 0:
        return 0;
      case 1:
        return -1;
      case 2:
        return int16_t(-2 - pick(32767));
      case 3:
        return int16_t(1000 + pick(31768));
      default:
        return int16_t(1 + pick(999));
    }
  };
  for (int t = 0; t < 4000; ++t) {
    const int16_t j = int16_t(1 + t % maxdays);
    std::vector<int16_t> col(pick(60));
    for (int16_t& v : col) v = value();
    const int counts[] = {0, 1, 2, 7, 14, 15, 16, 20};
    std::vector<Candidate> c(counts[pick(8)]);
    // Scores of every kind: squares (whole reliabilities, means on exact
    // hundredths), reliable ones and any.
    const int root = (55 - 5 * j) * j / 10;
    for (Candidate& x : c) {
      int q = pick(root + 1);
      int16_t sub = int16_t(pick(3) == 0 ? q * q : pick(3) == 0 ? pick(32768) : pick(root * root));
      x = {uint32_t(pick(int(col.size()) + 2)), sub, value()};
    }
    std::vector<int16_t> cmp(j);
    for (int16_t& v : cmp) v = value();
    Search s;
    std::copy(cmp.begin(), cmp.end(), s.recent);
    s.period = j;
    s.candidates = c;
    s.count = pick(4) == 0 ? pick(int(c.size()) + 1) : int32_t(c.size());
    const int32_t ld =
        t < n_fixed ? fixed_days[t] : int32_t(store::start + pick(int(store::total)));
    const std::string& name = names[t % names.size()];
    ASSERT_EQ(report(s, name.c_str(), ld, col), printf_report(s, name.c_str(), ld, col))
        << "case " << t;
  }
}

std::string reliability_text(float per) {
  std::string r;
  put_reliability(r, per);
  return r;
}

std::string printf_reliability(float per) {
  char b[64];
  snprintf(b, sizeof b, "%5.1f%%", static_cast<double>(per));
  return b;
}

TEST(ReliabilityText, EveryRowReliability) {
  for (int16_t j = 1; j <= maxdays; ++j)
    for (int sub = 0; sub <= 32767; ++sub) {
      const float per = reliability(j, int16_t(sub));
      ASSERT_EQ(reliability_text(per), printf_reliability(per)) << j << " " << sub;
    }
}

TEST(ReliabilityText, MeanReliabilities) {
  std::mt19937 rng(2026);
  int ties = 0;  // means lying exactly halfway between two texts
  for (int t = 0; t < 200000; ++t) {
    const int16_t j = int16_t(1 + t % maxdays);
    const int root = (55 - 5 * j) * j / 10;  // the scores below root^2 are reliable
    std::vector<Candidate> c(1 + rng() % best);
    for (Candidate& x : c) {
      int q = int(rng() % (root + 1));
      x.score = int16_t(rng() % 2 ? q * q : rng() % (root * root));
    }
    const Outcome o = outcome(c, j, int32_t(c.size()));
    if (!o.value) continue;
    ties += std::fmod(double(o.mean), 0.5) == 0.25;
    ASSERT_EQ(reliability_text(o.mean), printf_reliability(o.mean))
        << std::setprecision(9) << o.mean;
  }
  EXPECT_GT(ties, 0);
}

TEST(ReliabilityText, RoundingEdges) {
  std::vector<float> v = {0.0f, -0.0f, 100.0f, 10.0f, 9.95f, 99.95f, 0.05f};
  // The floats nearest x.x5 and their neighbours, and the exact halves of
  // the last digit (x.25, x.75).
  for (int k = 5; k < 10000; k += 10) {
    const float f = float(k) / 100.0f;
    v.insert(v.end(), {std::nextafter(f, 0.0f), f, std::nextafter(f, 200.0f)});
  }
  for (int q = 0; q <= 400; ++q) v.push_back(float(q) * 0.25f);
  for (float f : v)
    EXPECT_EQ(reliability_text(f), printf_reliability(f)) << std::setprecision(9) << f;
  struct {
    float per;
    const char* want;
  } spots[] = {{0.0f, "  0.0%"},   {100.0f, "100.0%"}, {9.95f, "  9.9%"},
               {96.25f, " 96.2%"}, {96.75f, " 96.8%"}, {99.95f, " 99.9%"}};
  for (const auto& s : spots) EXPECT_EQ(reliability_text(s.per), s.want) << s.per;
}

}  // namespace
}  // namespace forecast
