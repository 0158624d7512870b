// Spreadsheet files on the real program: export --xlsx and import of .xlsx
// and .ods give back the same data file, and LibreOffice both reads what
// lumi-data writes and writes what it reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "lumi_data/csv_in.h"
#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

constexpr size_t kRecords = kNamesAt;  // bytes of all day records

// Names that test the conversions: Japanese, half-width katakana, a
// quote and a comma, a leading blank, exactly 22 bytes.
const char* const kNames[] = {
    "海物語", "ｶﾞﾝﾀﾞﾑ 5", "CR \"北斗\", 拳", " 先頭に空白", "ＣＲフィーバー大ヤマト",
};
constexpr int kNamedOnly = 40;  // named, without a value

// Values of every kind on a few hundred days up to today: holidays, odds
// of 1000 and more, the largest one, days without a value between.
std::string history() {
  std::string dat = fresh_dat();
  for (uint32_t d = 0; d <= kTodayNo; d += d < 30 || d > kTodayNo - 30 ? 1 : 37)
    for (int m = 0; m < 12; ++m) {
      int k = static_cast<int>((d * 7 + m * 13) % 17);
      if (k == 3) continue;
      set_value(dat, d, m, k == 5 ? 0 : k == 7 ? 1000 + d % 4000 : 100 + (d * m) % 900);
    }
  set_value(dat, kTodayNo, 11, 32767);
  set_value(dat, kTodayNo, 65, 1);
  for (size_t i = 0; i < std::size(kNames); ++i)
    set_name(dat, static_cast<int>(i), sjis(kNames[i]));
  set_name(dat, kNamedOnly, sjis("値なし"));
  return dat;
}

TEST(LumiDataXlsx, ExportThenImportChangesNothing) {
  const std::string dat = history();
  Sandbox sb;
  sb.write("LUMI.DAT", dat);
  sb.write("FRESH.DAT", fresh_dat());
  Result e = run_data(sb, {"export", "--xlsx", "-o", sb.path("all.xlsx")});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  EXPECT_TRUE(sb.read("all.xlsx").starts_with("PK\x03\x04"));

  // Into its own file: nothing to do, nothing written.
  Result own = run_data(sb, {"import", sb.path("all.xlsx")});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(has(own.out, "変更がないので、何も書き込んでいません")) << own.out;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  EXPECT_FALSE(sb.exists("backup"));

  // Into a fresh file, known as a spreadsheet by its content alone: the
  // same days, and the names of the machines with a value.
  std::rename(sb.path("all.xlsx").c_str(), sb.path("all.dat").c_str());
  Result i = run_data(sb, {"--file", sb.path("FRESH.DAT"), "import", sb.path("all.dat")});
  ASSERT_EQ(i.status, 0) << i.err << i.out;
  const std::string got = sb.read("FRESH.DAT");
  ASSERT_EQ(got.size(), kDatSize);
  EXPECT_TRUE(got.compare(0, kRecords, dat, 0, kRecords) == 0) << "day records differ";
  for (int m = 0; m < 66; ++m)
    EXPECT_EQ(name_of(got, m), m == kNamedOnly ? "______________________" : name_of(dat, m))
        << "machine " << m;

  // The wide sheet holds the same days.
  sb.write("FRESH.DAT", fresh_dat());
  Result w = run_data(
      sb, {"--file", sb.path("FRESH.DAT"), "import", sb.path("all.dat"), "--sheet", "wide"});
  ASSERT_EQ(w.status, 0) << w.err << w.out;
  EXPECT_TRUE(sb.read("FRESH.DAT").compare(0, kRecords, dat, 0, kRecords) == 0)
      << "day records differ";
}

// Spins and hits kept in LUMI.DB go out on the long sheet as in the CSV
// (a day played without a big hit too) and come back with it.
TEST(LumiDataXlsx, KeptSpinsAndHitsGoOutAndComeBack) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  sb.write("FRESH.DAT", fresh_dat());
  sb.write("in.csv",
           "date,machine,name,spins,hits\n"
           "2026-12-18,1,海物語,300,2\n"
           "2026-12-18,2,,4000,0\n"
           "2026-12-19,1,海物語,15010,10\n");
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  ASSERT_TRUE(sb.exists("LUMI.DB"));
  ASSERT_EQ(run_data(sb, {"export", "-o", sb.path("a.csv")}).status, 0);
  EXPECT_TRUE(has(sb.read("a.csv"), "2026-12-18,2,,,4000,0")) << sb.read("a.csv");
  ASSERT_EQ(run_data(sb, {"export", "--xlsx", "-o", sb.path("all.xlsx")}).status, 0);
  Result r = run_data(sb, {"--file", sb.path("FRESH.DAT"), "import", sb.path("all.xlsx")});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_EQ(run_data(sb, {"--file", sb.path("FRESH.DAT"), "export", "-o", sb.path("b.csv")}).status,
            0);
  EXPECT_EQ(sb.read("b.csv"), sb.read("a.csv"));
  EXPECT_TRUE(sb.read("FRESH.DAT") == sb.read("LUMI.DAT"));
}

TEST(LumiDataXlsx, RefusalsSayWhyAndWriteNothing) {
  Sandbox sb;
  const std::string dat = history();
  sb.write("LUMI.DAT", dat);
  sb.write("text.xlsx", "date,machine,name,odds\n2026-12-18,1,,200\n");
  sb.write("old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "...");
  sb.write("plain.csv", "date,machine,name,odds\n2026-12-18,1,,200\n");
  ASSERT_EQ(run_data(sb, {"export", "--xlsx", "-o", sb.path("ok.xlsx")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* because;
  } cases[] = {
      {{"export", "--xlsx"}, 2, "-o FILE.xlsx で指定してください"},
      {{"export", "--xlsx", "--wide", "-o", "x.xlsx"}, 2, "--wide"},
      {{"import", sb.path("text.xlsx")}, 1, "表計算ファイル（zip の形）ではありません"},
      {{"import", sb.path("old.xls")}, 1, "古い形の .xls です"},
      {{"import", sb.path("plain.csv"), "--sheet", "long"}, 2, "--sheet は表計算ファイル"},
      {{"import", sb.path("ok.xlsx"), "--encoding", "cp932"}, 2, "--encoding は CSV のためのもの"},
      {{"import", sb.path("ok.xlsx"), "--sheet", "表"},
       1,
       "シート'表'がありません（あるのは 'long'、'wide'）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Result r = run_data(sb, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(has(r.err, c.because)) << r.err;
  }
  EXPECT_FALSE(sb.exists("x.xlsx"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);

  // A value lumi never writes is left out, and said so, as for CSV.
  std::string damaged = dat;
  set_value(damaged, kTodayNo - 1, 7, -5);
  sb.write("LUMI.DAT", damaged);
  Result left = run_data(sb, {"export", "--xlsx", "-o", sb.path("left.xlsx")});
  EXPECT_EQ(left.status, 0);
  EXPECT_TRUE(has(left.err, "1 件は書き出していません")) << left.err;
  EXPECT_TRUE(has(left.err, "2026-12-19 の台 7: -5")) << left.err;

  // To standard output only when it is no terminal.
  std::string cmd = "cd " + sb.dir + " && env";
  cmd += fake_time_words(kToday);
  cmd += " ./lumi-data export --xlsx -o - --from 2026-12-01 >piped.xlsx 2>piped.err";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(sb.read("piped.xlsx").starts_with("PK\x03\x04"));
}

bool have_soffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Converts `file` in the sandbox with headless LibreOffice (a profile of
// its own in the sandbox): `to` as --convert-to takes it, `in_filter` as
// --infilter does. False when it did not.
bool soffice(Sandbox& sb, const std::string& file, const std::string& to,
             const std::string& in_filter = "") {
  std::string cmd =
      "cd " + sb.dir + " && HOME=" + sb.dir + " soffice -env:UserInstallation=file://" + sb.dir +
      "/lo-profile --headless --norestore" +
      (in_filter.empty() ? "" : " --infilter='" + in_filter + "'") + " --convert-to '" + to +
      "' --outdir " + sb.dir + "/lo " + file + " >lo.log 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<lumi_data::CsvRow> rows;
  size_t bad = 0;
  EXPECT_TRUE(lumi_data::parse_csv(text, rows, bad)) << "line " << bad;
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rows) out.push_back(r.fields);
  return out;
}

std::string ymd(uint32_t day) {
  const int32_t z = static_cast<int32_t>(day) + 9131;  // days since 1970-01-01
  time_t t = static_cast<time_t>(z) * 86400;
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string cell(int16_t v) { return v == 0 ? "定休" : std::to_string(v); }

// LibreOffice opens the export without a question and finds in it real
// dates, numbers, 定休 and the names, on both sheets.
TEST(LumiDataXlsx, LibreOfficeReadsTheExport) {
  if (!have_soffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  const std::string dat = history();
  Sandbox sb;
  sb.write("LUMI.DAT", dat);
  ASSERT_EQ(run_data(sb, {"export", "--xlsx", "-o", sb.path("all.xlsx")}).status, 0);
  // Comma, quote, UTF-8, from the first line; each sheet to a file of its
  // own; formatted as shown.
  ASSERT_TRUE(
      soffice(sb, "all.xlsx",
              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"))
      << sb.read("lo.log");

  std::vector<std::vector<std::string>> want = {{"date", "machine", "name", "odds"}};
  std::vector<std::vector<std::string>> want_wide;
  std::vector<std::string> head = {"date"};
  for (int m = 0; m < 12; ++m) {
    std::string name = utf8(name_of(dat, m));
    name = name.substr(0, name.find_last_not_of(" _") + 1);
    head.push_back(name.empty() ? std::to_string(m) : std::to_string(m) + " " + name);
  }
  head.push_back("40 値なし");
  head.push_back("65");
  want_wide.push_back(head);
  bool started = false;
  for (uint32_t d = 0; d <= kTodayNo; ++d) {
    std::vector<std::string> row = {ymd(d)};
    bool any = false;
    for (int m = 0; m < 66; ++m) {
      int16_t v = value(dat, d, m);
      if (m < 12 || m == kNamedOnly || m == 65) row.push_back(v == -1 ? "" : cell(v));
      if (v == -1) continue;
      any = true;
      std::string name = utf8(name_of(dat, m));
      name = name.substr(0, name.find_last_not_of(" _") + 1);
      want.push_back({ymd(d), std::to_string(m), name, cell(v)});
    }
    started = started || any;
    if (started) want_wide.push_back(row);
  }
  EXPECT_EQ(csv_rows(sb.read("lo/all-long.csv")), want);
  EXPECT_EQ(csv_rows(sb.read("lo/all-wide.csv")), want_wide);
}

// What LibreOffice saves as .xlsx and .ods from a CSV (dates it took for
// dates, numbers for numbers, shared strings, a sheet named after the
// file) imports as the CSV would, the sheet also by its Japanese name.
TEST(LumiDataXlsx, ImportsWhatLibreOfficeWrites) {
  if (!have_soffice()) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  Sandbox sb;
  sb.write("台データ.csv",
           "date,machine,name,odds\n"
           "2026/12/01,3,海物語,250\n"
           "2026-12-02,3,海物語,holiday\n"
           "2026/12/02,4,\"CR \"\"北斗\"\", 拳\",1234\n"
           "2026-12-19,5,ｶﾞﾝﾀﾞﾑ 5,32767\n");
  std::string want = fresh_dat();
  set_value(want, kTodayNo - 19, 3, 250);
  set_value(want, kTodayNo - 18, 3, 0);
  set_value(want, kTodayNo - 18, 4, 1234);
  set_value(want, kTodayNo - 1, 5, 32767);
  set_name(want, 3, sjis("海物語"));
  set_name(want, 4, sjis("CR \"北斗\", 拳"));
  set_name(want, 5, sjis("ｶﾞﾝﾀﾞﾑ 5"));
  // Comma, quote, UTF-8, from line 1; Japanese dates; numbers found.
  const std::string in = "Text - txt - csv (StarCalc):44,34,76,1,,1041,false,true";
  ASSERT_TRUE(soffice(sb, "台データ.csv", "xlsx", in)) << sb.read("lo.log");
  ASSERT_TRUE(soffice(sb, "台データ.csv", "ods", in)) << sb.read("lo.log");
  const std::vector<std::vector<std::string>> imports = {
      {"import", sb.path("lo/台データ.xlsx")},
      {"import", sb.path("lo/台データ.ods"), "--sheet", "台データ"},
  };
  for (const auto& args : imports) {
    SCOPED_TRACE(args[1]);
    sb.write("LUMI.DAT", fresh_dat());
    Result r = run_data(sb, args);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(has(r.out, "設定 4 件")) << r.out;
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  }

  // The sheet's name typed in a Shift-JIS terminal.
  mkdir(sb.path("loc").c_str(), 0755);
  std::string made =
      "localedef -c -f SHIFT_JIS -i ja_JP " + sb.path("loc/ja_JP.SJIS") + " >/dev/null 2>&1";
  (void)std::system(made.c_str());  // exits 1 for its warnings about ASCII
  if (!sb.exists("loc/ja_JP.SJIS")) GTEST_SKIP() << "localedef cannot make ja_JP.SJIS";
  sb.write("LUMI.DAT", fresh_dat());
  std::string cmd = "cd " + sb.dir + " && env LOCPATH=" + sb.path("loc") + " LC_ALL=ja_JP.SJIS";
  cmd += fake_time_words(kToday);
  cmd += " ./lumi-data import lo/台データ.xlsx --sheet '" + sjis("台データ") + "' >out.txt 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << utf8(sb.read("out.txt"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

}  // namespace
}  // namespace lumitest
