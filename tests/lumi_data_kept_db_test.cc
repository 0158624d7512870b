// The spins and hits kept in LUMI.DB, on the real program: kept by an
// import, written by export only where they still agree with the data
// file, copied and put back with the safety copies, checked by check; a
// database missing or damaged; nominal odds through spec.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "stats/kept_db.h"
#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// Day numbers count back from kTodayNo, which is 2026-12-20.
constexpr uint32_t k1219 = kTodayNo - 1;  // 2026-12-19
constexpr uint32_t k1218 = kTodayNo - 2;

using Pairs = std::vector<stats::KeptPair>;

// Reads the pairs through the library instead of the program's output. Callers compare whole
// vectors, so the order counts too: by day, then by machine, whatever the order of the imported
// rows.
Pairs kept(Sandbox& sb) {
  Pairs p;
  platform::Status s = stats::read_kept_pairs(sb.dat, p);
  EXPECT_TRUE(s.is_ok()) << utf8(s.message());
  return p;
}

// Gives the permission bits alone. A file that cannot be looked up gives 0, which fails the
// comparisons with 0600 and 0640 below.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Machine 3 holds 250 on 2026-12-19.
std::string some_data() {
  std::string dat = fresh_dat();
  set_value(dat, k1219, 3, 250);
  return dat;
}

// 2026-12-18: machine 1 300 spins 2 hits (1/150); machine 2 played
// without a big hit; machine 4 a value alone. 2026-12-19: machine 3 a
// conflict (1/200 against 250); machine 1 1/100 from 1000 spins.
const char kImport[] =
    "date,machine,spins,hits\n"
    "2026-12-18,1,300,2\n"
    "2026-12-18,2,4000,0\n"
    "2026-12-19,3,2000,10\n"
    "2026-12-19,1,1000,10\n";

// What export makes of kImport over some_data(). Odds are spins over hits, 300 / 2 = 150 and 1000
// / 10 = 100. The day without a big hit has a pair but no odds, and the conflict keeps 250 with no
// pair.
const char kExported[] =
    "date,machine,name,odds,spins,hits\r\n"
    "2026-12-18,1,,150,300,2\r\n"
    "2026-12-18,2,,,4000,0\r\n"
    "2026-12-19,1,,100,1000,10\r\n"
    "2026-12-19,3,,250,,\r\n";

TEST(LumiDataKeptDb, AnImportKeepsPairsThatExportWritesBackAndReimports) {
  Sandbox sb;
  // The data file is given mode 0600 before the import, because the database created beside it is
  // expected to have the same mode.
  sb.write("LUMI.DAT", some_data());
  ::chmod(sb.dat.c_str(), 0600);
  sb.write("in.csv", kImport);

  // A trial writes nothing, not even an empty database.
  Result dry = run_data(sb, {"import", sb.path("in.csv"), "--dry-run"});
  // Three of the four rows have a pair to keep; the conflicting row for machine 3 does not count.
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(has(dry.out, "回転数と大当たり回数の保存 3 件")) << dry.out;
  EXPECT_FALSE(sb.exists("LUMI.DB"));

  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The two values set are machine 1 on both days. Machine 2 is the unchanged one, since no hits
  // means no odds to write, and machine 3 is the conflict left as it was.
  EXPECT_TRUE(has(r.out, "設定 2 件（うち置き換え 0 件）、変更なし 1 件、食い違いでそのまま 1 件"))
      << r.out;
  EXPECT_TRUE(has(r.out, "回転数と大当たり回数の保存 3 件")) << r.out;
  // The kept conflict keeps no pair; the day without a big hit is kept.
  EXPECT_EQ(kept(sb), (Pairs{{k1218, 1, 300, 2}, {k1218, 2, 4000, 0}, {k1219, 1, 1000, 10}}));
  EXPECT_EQ(mode_of(sb.path("LUMI.DB")), 0600u);
  // Playing without a big hit leaves the data file at -1, so the database alone knows of that day.
  EXPECT_EQ(value(sb.read("LUMI.DAT"), k1218, 2), -1);

  Result e = run_data(sb, {"export", "--from", "2026-12-01"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, kExported);
  // Without a pair in the range, the form of old.
  Result plain = run_data(sb, {"export", "--from", "2026-12-19", "--machines", "3"});
  // The two pair columns appear only when a pair falls in the chosen range, so here the header
  // shrinks to four columns.
  EXPECT_EQ(plain.out, "date,machine,name,odds\r\n2026-12-19,3,,250\r\n");

  // The same import again changes nothing; the export goes back whole.
  Result again = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_TRUE(has(again.out, "何も書き込んでいません")) << again.out;
  Sandbox other;
  // The second sandbox starts without machine 3's 250, so that value has to arrive through the
  // odds column of the export.
  other.write("LUMI.DAT", fresh_dat());
  other.write("in.csv", kExported);
  Result back = run_data(other, {"import", other.path("in.csv")});
  ASSERT_EQ(back.status, 0) << back.err;
  // Compared inside EXPECT_TRUE, so a failure does not print two whole binary files.
  EXPECT_TRUE(other.read("LUMI.DAT") == sb.read("LUMI.DAT"));
  EXPECT_EQ(kept(other), kept(sb));
}

// A conflict replaced keeps its pair; one left as it was keeps none.
TEST(LumiDataKeptDb, AReplacedConflictKeepsItsPair) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  sb.write("in.csv", "date,machine,spins,hits\n2026-12-19,3,2000,10\n");
  // The only row is a conflict, 2000 / 10 = 200 against 250. The import still ends with status 0,
  // but with no pair to keep it creates no database.
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  EXPECT_FALSE(sb.exists("LUMI.DB"));
  Result r = run_data(sb, {"import", sb.path("in.csv"), "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --replace the value becomes 200, which agrees with the pair, so the pair can be kept.
  EXPECT_EQ(value(sb.read("LUMI.DAT"), k1219, 3), 200);
  EXPECT_EQ(kept(sb), (Pairs{{k1219, 3, 2000, 10}}));
}

// Three ways a row contradicts itself: 2 spins with 1 hit make 1/2 and not 1/3, odds are given for
// a day with 0 hits, and hits are given with 0 spins.
TEST(LumiDataKeptDb, RowsWhoseOddsAndPairDisagreeAreRefused) {
  struct Case {
    const char* csv;
    const char* because;
  } cases[] = {
      {"date,machine,odds,spins,hits\n2026-12-17,1,3,2,1\n", "に合いません（1/2 のはずです）"},
      {"date,machine,odds,spins,hits\n2026-12-17,1,100,500,0\n", "大当たり 0 回の日に確率"},
      {"date,machine,spins,hits\n2026-12-17,1,0,3\n", "から確率が出ません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    sb.write("in.csv", c.csv);
    Result r = run_data(sb, {"import", sb.path("in.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "2 行目: ")) << r.err;
    EXPECT_TRUE(has(r.err, c.because)) << r.err;
    EXPECT_FALSE(sb.exists("LUMI.DB"));
  }
}

TEST(LumiDataKeptDb, APairLumiChangedIsNeitherCountedNorExportedButListedByCheck) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  sb.write("in.csv", kImport);
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  // The player changes 1/150 to 1/151 in lumi, and types a value for the
  // day without a big hit.
  std::string dat = sb.read("LUMI.DAT");
  // The pair of 300 spins and 2 hits still gives 150, so a stored 151 no longer matches it. A pair
  // with 0 hits matches only a day without odds, so 999 parts from it as well.
  set_value(dat, k1218, 1, 151);
  set_value(dat, k1218, 2, 999);
  sb.write("LUMI.DAT", dat);

  // One history per machine, indexed by day number, with one element more than kTodayNo so that
  // today fits.
  std::vector<stats::History> h(66, stats::History(kTodayNo + 1));
  for (int m = 0; m < 66; ++m)
    for (uint32_t d = 0; d <= kTodayNo; ++d) h[m][d].odds = value(dat, d, m);
  // The odds have to be in place before this call, because a pair is filled in only where it
  // agrees with them.
  ASSERT_TRUE(stats::fill_kept_pairs(sb.dat, h).is_ok());
  EXPECT_FALSE(h[1][k1218].has_pair());
  EXPECT_FALSE(h[2][k1218].has_pair());
  // Machine 1's pair on the 19th still gives 1/100, so it is the one that gets filled in.
  EXPECT_EQ(h[1][k1219].spins, 1000);
  EXPECT_EQ(h[1][k1219].hits, 10);

  Result e = run_data(sb, {"export", "--from", "2026-12-01"});
  // The stale pairs leave their two fields empty while the typed odds are written. The columns
  // stay because one valid pair is left in the range.
  EXPECT_EQ(e.out,
            "date,machine,name,odds,spins,hits\r\n"
            "2026-12-18,1,,151,,\r\n"
            "2026-12-18,2,,999,,\r\n"
            "2026-12-19,1,,100,1000,10\r\n"
            "2026-12-19,3,,250,,\r\n");
  Result c = run_data(sb, {"check"});
  // Stale pairs are listed for information and do not turn the result of check into a failure.
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(
      has(c.out,
          "データファイルの値と合わなくなった回転数と大当たり回数（数えていません）（2 件）:\n"
          "  2026-12-18 台 1: 300 回転 大当たり 2 回、データファイルは 151\n"
          "  2026-12-18 台 2: 4000 回転 大当たり 0 回、データファイルは 999\n"))
      << c.out;
  EXPECT_TRUE(has(c.out, "に問題は見つかりませんでした")) << c.out;
}

TEST(LumiDataKeptDb, NoDatabaseIsNothingKept) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  std::vector<stats::History> h(66, stats::History(kTodayNo + 1));
  // A missing database counts as success with nothing filled in, unlike a damaged one, which is an
  // error.
  EXPECT_TRUE(stats::fill_kept_pairs(sb.dat, h).is_ok());
  std::array<std::optional<double>, 66> nominal;
  EXPECT_TRUE(stats::read_nominal_odds(sb.dat, nominal).is_ok());
  EXPECT_FALSE(nominal[0]);
  Result c = run_data(sb, {"check"});
  EXPECT_EQ(c.status, 0);
  Result s = run_data(sb, {"spec", "3"});
  EXPECT_EQ(s.out, "台 3の公称確率: 未設定\n");
  // Neither the library's readers nor check nor showing a machine's odds may create the database
  // as a side effect.
  EXPECT_FALSE(sb.exists("LUMI.DB"));
  // Clearing odds that were never set succeeds, and it too must not leave a database behind.
  EXPECT_EQ(run_data(sb, {"spec", "3", "--clear"}).status, 0);
  EXPECT_FALSE(sb.exists("LUMI.DB"));
}

TEST(LumiDataKeptDb, ADamagedDatabaseStopsWhatWouldWriteItAndIsSaidEverywhere) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  // Bytes that are no database at all. The same string is compared at the end to show that no
  // command repaired or replaced the file.
  const std::string garbage(3000, 'G');
  sb.write("LUMI.DB", garbage);
  sb.write("in.csv", kImport);

  Result r = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "データベース'" + sb.path("LUMI.DB") + "'が壊れています")) << r.err;
  EXPECT_TRUE(has(r.err, "何も書き込んでいません")) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  // The refusal comes before the safety copy is made, so not even the backup folder appears.
  EXPECT_FALSE(sb.exists("backup"));

  std::vector<stats::History> h(66, stats::History(kTodayNo + 1));
  platform::Status f = stats::fill_kept_pairs(sb.dat, h);
  // The library reports damage as bad_data, a fault that callers can tell from a database that is
  // merely absent.
  EXPECT_EQ(f.fault(), platform::Fault::bad_data) << utf8(f.message());

  // Values alone still go in, with a warning that the database was not copied.
  sb.write("odds.csv", "date,machine,odds\n2026-12-18,5,300\n");
  // This file has odds only and so nothing to store in the database, which is why the import can
  // go ahead.
  Result o = run_data(sb, {"import", sb.path("odds.csv")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.err, "データベースの安全コピーは作れませんでした")) << o.err;
  EXPECT_EQ(value(sb.read("LUMI.DAT"), k1218, 5), 300);

  Result e = run_data(sb, {"export"});
  EXPECT_EQ(e.status, 0);
  EXPECT_TRUE(has(e.err, "回転数と大当たり回数なしで書き出します")) << e.err;
  // With no pairs to read, export falls back to the four-column form and still succeeds.
  EXPECT_TRUE(e.out.starts_with("date,machine,name,odds\r\n")) << e.out;

  Result c = run_data(sb, {"check"});
  // Damage makes check fail, whereas stale pairs do not.
  EXPECT_EQ(c.status, 1);
  EXPECT_TRUE(has(c.out, "が壊れています")) << c.out;
  Result s = run_data(sb, {"spec", "3", "100"});
  EXPECT_EQ(s.status, 1);
  EXPECT_TRUE(has(s.err, "が壊れています")) << s.err;
  // Import, export, check and spec have all run by now, and the damaged file is still as it was
  // written.
  EXPECT_EQ(sb.read("LUMI.DB"), garbage);

  // An empty file is a database with nothing kept yet.
  sb.write("LUMI.DB", "");
  EXPECT_TRUE(stats::fill_kept_pairs(sb.dat, h).is_ok());
}

TEST(LumiDataKeptDb, SafetyCopiesCarryTheDatabaseAndRestorePutsItBack) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  ::chmod(sb.dat.c_str(), 0640);
  sb.write("in.csv", kImport);
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  // The three pairs of kImport, the state that every later restore in this test has to come back
  // to.
  const Pairs first = kept(sb);
  // The third argument sets the program's clock, from which the copies take their names. Each
  // later command gets a later time so that the names stay apart.
  Result b = run_data(sb, {"backup"}, "2026-12-20 13:00:00");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(
      has(b.out, "データベースの安全コピー: '" + sb.path("backup/LUMI-20261220-130000.DB") + "'"))
      << b.out;
  // The copy of the database carries the data file's mode, 0640, just as the database does.
  EXPECT_EQ(mode_of(sb.path("backup/LUMI-20261220-130000.DB")), 0640u);

  // More pairs later: the copy just made holds the database before them,
  // so the import makes none of its own.
  sb.write("more.csv", "date,machine,spins,hits\n2026-12-20,7,700,7\n");
  Result more = run_data(sb, {"import", sb.path("more.csv")}, "2026-12-20 14:00:00");
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_TRUE(has(more.out, "LUMI-20261220-130000.DAT.zst'と同じ内容なので")) << more.out;
  // The import adds machine 7's pair to the first three. The copy made at 13:00 does not hold it,
  // so the restore below can be seen to remove it.
  EXPECT_EQ(kept(sb).size(), 4u);
  // The 12:00 copy has no .DB beside it, because the first import made it before any database
  // existed. The restore at 16:30 depends on that.
  EXPECT_EQ(entries(sb.path("backup")),
            (std::vector<std::string>{"LUMI-20261220-120000.DAT.zst",
                                      "LUMI-20261220-130000.DAT.zst", "LUMI-20261220-130000.DB"}));

  // The copy is named without its .zst ending, and restore still finds it. It first saves the
  // current database under its own time, 15:00.
  Result r = run_data(sb, {"restore", "LUMI-20261220-130000.DAT"}, "2026-12-20 15:00:00");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(
      r.out, "今のデータベースの安全コピー: '" + sb.path("backup/LUMI-20261220-150000.DB") + "'"))
      << r.out;
  EXPECT_TRUE(has(r.out, "の内容に戻しました")) << r.out;
  EXPECT_EQ(kept(sb), first);
  EXPECT_EQ(mode_of(sb.path("LUMI.DB")), 0640u);

  // A damaged companion stops the restore before anything changes.
  const std::string now = sb.read("LUMI.DAT");
  // Overwrites the database copy that the restore at 15:00 has just made; the data file copy
  // beside it is left intact.
  sb.write("backup/LUMI-20261220-150000.DB", std::string(5000, 'x'));
  Result bad = run_data(sb, {"restore", "LUMI-20261220-150000.DAT"}, "2026-12-20 16:00:00");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "LUMI-20261220-150000.DB'が壊れています")) << bad.err;
  // Although the data file's own copy could be read, neither file is touched, so the two cannot
  // drift apart.
  EXPECT_TRUE(sb.read("LUMI.DAT") == now);
  EXPECT_EQ(kept(sb), first);

  // A copy without a database leaves the database as it is.
  Result plain = run_data(sb, {"restore", "LUMI-20261220-120000.DAT"}, "2026-12-20 16:30:00");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(has(plain.out, "データベースが付いていないので、データベースはそのままです"))
      << plain.out;
  EXPECT_EQ(kept(sb), first);

  // With neither data file nor database, the copy makes both.
  std::remove(sb.dat.c_str());
  // Both files have to go, since otherwise the restore would find something to copy or to leave as
  // it is.
  std::remove(sb.path("LUMI.DB").c_str());
  Result fresh = run_data(sb, {"restore", "LUMI-20261220-130000.DAT"}, "2026-12-20 17:00:00");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(kept(sb), first);
}

TEST(LumiDataKeptDb, SpecKeepsShowsAndClearsNominalOdds) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 12, "HOKUTO");
  sb.write("LUMI.DAT", dat);
  Result set = run_data(sb, {"spec", "12", "319.7"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "台 12（HOKUTO）の公称確率を 1/319.7 にしました\n");
  // The odds may be written as 1/99.9 or as the bare number.
  ASSERT_EQ(run_data(sb, {"spec", "0", "1/99.9"}).status, 0);
  EXPECT_EQ(run_data(sb, {"spec", "12"}).out, "台 12（HOKUTO）の公称確率: 1/319.7\n");
  std::array<std::optional<double>, 66> nominal;
  ASSERT_TRUE(stats::read_nominal_odds(sb.dat, nominal).is_ok());
  // Compared exactly, so the number must come back from the database without rounding.
  EXPECT_EQ(nominal[12], 319.7);
  EXPECT_EQ(nominal[0], 99.9);
  EXPECT_FALSE(nominal[1]);

  Result clear = run_data(sb, {"spec", "12", "--clear"});
  EXPECT_EQ(clear.out, "台 12（HOKUTO）の公称確率（1/319.7）を消しました\n");
  EXPECT_EQ(run_data(sb, {"spec", "12"}).out, "台 12（HOKUTO）の公称確率: 未設定\n");
  // Nominal odds live in the database alone; setting and clearing them leaves the data file's
  // bytes as they were.
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);

  // Refused as wrong usage with status 2: no machine, a machine past 65, odds of 0.5, text, a
  // number with an exponent, and a value together with --clear.
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"spec"},
                                             {"spec", "66"},
                                             {"spec", "1", "0.5"},
                                             {"spec", "1", "abc"},
                                             {"spec", "1", "1e3"},
                                             {"spec", "1", "100", "--clear"}}) {
    Result r = run_data(sb, bad);
    EXPECT_EQ(r.status, 2) << bad.back() << r.err;
  }
}

// The statistics read the kept pairs and the nominal odds; without a
// readable database they go on with the values alone, and say so.
TEST(LumiDataKeptDb, TheOutlookRestsOnKeptPairsAndGoesOnWithoutThem) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  std::string csv = "date,machine,name,spins,hits\n";
  // Forty days in date order, from 40 days ago to yesterday. Every fourth day has 0 hits, so days
  // without odds reach the outlook too; the day before today has 2037 spins and 20 hits, about
  // 1/102.
  for (int i = 40; i >= 1; --i) {
    char day[16];
    time_t t = (static_cast<time_t>(kTodayNo - i) + 9131) * 86400;  // 9131: days from 1970 to 1995
    // gmtime keeps the date free of the local time zone, which could otherwise move midnight to
    // the day before.
    strftime(day, sizeof day, "%Y-%m-%d", gmtime(&t));
    csv += std::string(day) + ",1,SEA," + std::to_string(2000 + 37 * i) + "," +
           std::to_string(i % 4 ? 20 : 0) + "\n";
  }
  sb.write("in.csv", csv);
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  ASSERT_EQ(run_data(sb, {"spec", "1", "99.9"}).status, 0);
  Result o = run_data(sb, {"outlook"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "回転数と大当り数から")) << o.out;
  // The outlook rounds the nominal odds for display, so 99.9 appears as 1/100.
  EXPECT_TRUE(has(o.out, "公称 1/100")) << o.out;
  EXPECT_EQ(o.err, "");

  // Replaces the good database after the import, so the data file still holds the odds but the
  // pairs and nominal odds can no longer be read.
  sb.write("LUMI.DB", std::string(4096, 'G'));
  Result v = run_data(sb, {"outlook"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_TRUE(has(v.err, "が壊れています")) << v.err;
  EXPECT_TRUE(has(v.err, "日ごとの値だけで続けます")) << v.err;
  // The line that names spins and hits as the basis must go, or the output would claim a basis it
  // no longer has.
  EXPECT_FALSE(has(v.out, "回転数と大当り数から")) << v.out;
  Result r = run_data(sb, {"report", "-o", sb.path("r.html")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "日ごとの値だけで続けます")) << r.err;
  // The page is still written with its ranking, made from the daily values alone.
  EXPECT_TRUE(has(sb.read("r.html"), "明日の見込みの順位"));
}

}  // namespace
}  // namespace lumitest
