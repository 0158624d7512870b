// lumi-data import on the real program, fed what spreadsheets write:
// Japanese headers, their date and number forms, days without a big hit,
// values cleared, wide sheets headed by names, files in either encoding,
// and a folder with no data file yet.
#include <gtest/gtest.h>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// The tests run the real program in a sandbox directory and judge it by exit status, messages and
// what LUMI.DAT then holds. Most expected files start as fresh_dat() or as the data that went in,
// and set_value and set_name make on that copy the changes the CSV should cause, so a stray write
// elsewhere fails the comparison too. A stored value is -1 for no entry, 0 for a holiday and
// otherwise the odds. Days are numbered from 1995-01-01 as day 0, and the program is run as if
// today were 2026-12-20.
constexpr uint32_t k1219 = kTodayNo - 1;  // 2026-12-19
constexpr uint32_t k1218 = kTodayNo - 2;
// 2026-01-01 is day 11323 (31 years of 365 days plus 8 leap days), and January to March add 31 +
// 28 + 31 = 90.
constexpr uint32_t k0401 = 11413;  // 2026-04-01

// The name field is 22 bytes of Shift-JIS filled up with spaces. resize would also cut a longer
// name, even in the middle of a two-byte character, so pass at most 22 bytes.
std::string padded(std::string sjis_name) {
  sjis_name.resize(22, ' ');
  return sjis_name;
}

// The columns are in an unusual order, and the header and rows end in a comma, which makes an
// unnamed empty column that must not be refused as unknown. The last row has neither spins nor
// hits and so says nothing about its day.
TEST(LumiDataImportSheets, WhatASpreadsheetWritesIsTaken) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  sb.write("in.csv",
           "大当り回数,機種名,総回転数,台番号,日付,\r\n"
           "5,北斗,\"15,010\",1,2026年4月1日,\r\n"
           "2,,600,2,2026/4/1,\r\n"
           "０,,2150,3,2026-04-01 0:00:00,\r\n"  // played, no big hit
           "0,,0,4,2026/04/01 0:00,\r\n"         // nothing played
           "\"1,000\",,\"３００，０００\",5,２０２６－１２－１９,\r\n"
           ",,,6,2026/12/18,\r\n");
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = fresh_dat();
  // Odds are spins divided by hits: 15,010 / 5 = 3002 and 600 / 2 = 300. The full-width row gives
  // 300,000 / 1,000 = 300, so thousands separators are dropped in both widths.
  set_value(want, k0401, 1, 3002);
  set_value(want, k0401, 2, 300);
  set_value(want, k1219, 5, 300);
  set_name(want, 1, sjis("北斗"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  // Only the three rows that yield odds count as set. The row with spins but no hits and the row
  // with two zeros each have a count of their own, and neither leaves a value in the file.
  EXPECT_TRUE(has(r.out, "設定 3 件")) << r.out;
  EXPECT_TRUE(has(r.out, "大当りのなかった日 1 件（その日は確率なし）")) << r.out;
  EXPECT_TRUE(has(r.out, "回転数も大当りも 0 の行 1 件は飛ばしました")) << r.out;
}

// The three words for a closed day all store 0. Odds may be written as a full-width fraction or
// with a thousands separator, and the full-width minus one means the same as 未入力.
TEST(LumiDataImportSheets, OddsWordsAndSigns) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  sb.write("in.csv",
           "確率,台,日付\n"
           "休,1,2026-12-19\n"
           "定休,2,2026-12-19\n"
           "定休日,3,2026-12-19\n"
           "１／２５０,4,2026-12-19\n"
           "\"1,200\",5,2026-12-19\n"
           "未入力,6,2026-12-19\n"
           "－１,7,2026-12-19\n");
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = fresh_dat();
  for (int m : {1, 2, 3}) set_value(want, k1219, m, 0);
  set_value(want, k1219, 4, 250);
  set_value(want, k1219, 5, 1200);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_TRUE(has(r.out, "変更なし 2 件")) << r.out;  // cleared where nothing was
}

// -1 and 未入力 clear a day: a change, so a conflict unless --replace; the
// list says the values in words.
TEST(LumiDataImportSheets, ClearingIsAConflictUnlessReplaced) {
  // One stored value of each kind that clearing can meet: odds, a holiday, and odds on a day the
  // spins file reports as played without a big hit.
  std::string dat = fresh_dat();
  set_value(dat, k1219, 1, 250);
  set_value(dat, k1219, 2, 0);
  set_value(dat, k1218, 3, 400);
  const std::string csv =
      "date,machine,odds\n"
      "2026-12-19,1,-1\n"
      "2026-12-19,2,未入力\n";
  // 2150 spins with 0 hits give no odds, so this row asks for the stored 400 to be cleared, just
  // as -1 would.
  const std::string spins =
      "date,machine,spins,hits\n"
      "2026-12-18,3,2150,0\n";
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "kept");
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    sb.write("in.csv", csv);
    sb.write("spins.csv", spins);
    std::vector<std::string> a = {"import", sb.path("in.csv")},
                             b = {"import", sb.path("spins.csv")};
    if (replace) a.push_back("--replace"), b.push_back("--replace");
    Result r = run_data(sb, a);
    ASSERT_EQ(r.status, 0) << r.err;
    // This is the second import into the same sandbox, so it runs at a later second: safety copies
    // carry the time down to the second in their names.
    Result s = run_data(sb, b, "2026-12-20 12:00:01");
    ASSERT_EQ(s.status, 0) << s.err;
    const char* how = replace ? "（置き換え）" : "（そのまま）";
    EXPECT_TRUE(has(r.out, std::string("2 行目: 2026-12-19 の台 1: データファイルは 250、CSV は "
                                       "未入力") +
                               how))
        << r.out;
    EXPECT_TRUE(has(r.out, std::string("3 行目: 2026-12-19 の台 2: データファイルは 定休日、CSV "
                                       "は 未入力") +
                               how))
        << r.out;
    EXPECT_TRUE(has(s.out, std::string("2 行目: 2026-12-18 の台 3: データファイルは 400、CSV は "
                                       "大当りなし（確率なし）") +
                               how))
        << s.out;
    // The count of cleared values appears only when something was cleared. It is 2 because r is
    // the first import alone; the third value goes in the second one.
    EXPECT_EQ(has(r.out, "消した値 2 件"), replace) << r.out;
    std::string want = dat;
    if (replace) {
      set_value(want, k1219, 1, -1);
      set_value(want, k1219, 2, -1);
      set_value(want, k1218, 3, -1);
    }
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  }
}

TEST(LumiDataImportSheets, WideHeadersByNumberNumberAndNameOrStoredName) {
  std::string dat = fresh_dat();
  set_name(dat, 3, sjis("北斗"));
  set_name(dat, 7, sjis("海物語"));
  set_name(dat, 8, sjis("海物語"));
  Sandbox sb;
  sb.write("LUMI.DAT", dat);
  sb.write("in.csv",
           "日付,1,2 エヴァ,北斗,７　ガロ\n"
           "2026-12-19,100,200,300,400\n");
  Result r = run_data(sb, {"import", sb.path("in.csv"), "--replace"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = dat;
  set_value(want, k1219, 1, 100);
  set_value(want, k1219, 2, 200);
  set_value(want, k1219, 3, 300);
  set_value(want, k1219, 7, 400);
  set_name(want, 2, sjis("エヴァ"));
  set_name(want, 7, sjis("ガロ"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_TRUE(
      has(r.out, "1 行目: 台 7 の名前: データファイルは '海物語'、CSV は 'ガロ'（置き換え）"))
      << r.out;

  // Headers that cannot be tied to exactly one machine each: an unknown name, a name that machines
  // 7 and 8 share, a number that is no machine, and a number and a name that both mean machine 3.
  struct Bad {
    const char* header;
    const char* because;
  } bad[] = {
      {"date,1,牙狼", "知らない列'牙狼'があります（3 列目。"},
      {"date,海物語", "2 列目の'海物語'という名前の台が二つ以上あります（台 7、8）"},
      {"date,66", "知らない列'66'があります（2 列目。"},
      {"date,3,北斗", "台 3 の列が二つあります"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.header);
    Sandbox b;
    b.write("LUMI.DAT", dat);
    b.write("in.csv", std::string(c.header) + "\n2026-12-19,1,2\n");
    Result e = run_data(b, {"import", b.path("in.csv")});
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(has(e.err, std::string("1 行目: ") + c.because)) << e.err;
    EXPECT_TRUE(b.read("LUMI.DAT") == dat);
  }
}

// The name is the only part that can hold bytes outside ASCII, so it decides the encoding. ﾂｰﾂｧ is
// C2 B0 C2 A7 in Shift-JIS, and Ω is CE A9 in UTF-8, which Shift-JIS reads as ﾎｩ. A text readable
// both ways is refused until --encoding settles it.
TEST(LumiDataImportSheets, EncodingsNeverGarbleSilently) {
  const std::string head = "date,machine,name,odds\r\n2026-12-19,7,";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> args;
    std::string name;  // the name stored (Shift-JIS), or empty: refused
    const char* says;  // part of what it says on standard error
  } cases[] = {
      // Half-width katakana whose Shift-JIS bytes are valid UTF-8 ("°§").
      {"shift-jis that is utf-8 too", sjis(head + "ﾂｰﾂｧ,199\r\n"), {}, sjis("ﾂｰﾂｧ"), ""},
      {"said as Shift_JIS",
       sjis(head + "ﾂｰﾂｧ,199\r\n"),
       {"--encoding", "Shift_JIS"},
       sjis("ﾂｰﾂｧ"),
       ""},
      {"either", head + "Ωmega,199\r\n", {}, "", "2 行目: UTF-8 とも Shift-JIS とも読めて"},
      {"either said utf-8", head + "Ωmega,199\r\n", {"--encoding", "UTF8"}, sjis("Ωmega"), ""},
      {"either said sjis", head + "Ωmega,199\r\n", {"--encoding", "SJIS"}, sjis("ﾎｩmega"), ""},
      {"a mark read as latin-1",
       "\xC3\xAF\xC2\xBB\xC2\xBF" + head + "\xC3\xA5\xC2\x8C,199\r\n",
       {},
       "",
       "1 行目: ファイルの先頭の 3 文字 (C3 AF C2 BB C2 BF) は、UTF-8 の BOM"},
      {"a mark read as latin-1 before ascii",
       "\xC3\xAF\xC2\xBB\xC2\xBF" + head + "AB,199\r\n",
       {},
       "AB",
       "1 行目: ファイルの先頭の 3 文字"},
      {"a question mark",
       head + "北斗?拳,199\r\n",
       {},
       sjis("北斗?拳"),
       "2 行目: 台 7 の名前'北斗?拳'に ? があります"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    sb.write("in.csv", c.bytes);
    std::vector<std::string> args = {"import", sb.path("in.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_data(sb, args);
    // Checked for accepted files too: the one with the misread mark before ASCII and the one with
    // a question mark are imported, but still with a message on standard error.
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    if (c.name.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = sb.read("LUMI.DAT");
    EXPECT_EQ(value(got, k1219, 7), 199);
    EXPECT_EQ(name_of(got, 7), padded(c.name));
  }
}

// A dry run only announces the new file. The real import must make the same bytes as an import
// into a fresh file would, and the directory listing shows no backup folder, as there was no
// earlier file to copy.
TEST(LumiDataImportSheets, NoDataFileYetMakesOne) {
  Sandbox sb;
  sb.write("in.csv", "date,machine,name,odds\n2026-12-19,3,北斗,250\n");
  Result dry = run_data(sb, {"import", sb.path("in.csv"), "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(has(dry.out, "はまだありません。取り込むと新しく作ります")) << dry.out;
  EXPECT_FALSE(sb.exists("LUMI.DAT"));
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "LUMI.DAT'を新しく作りました")) << r.out;
  std::string want = fresh_dat();
  set_value(want, k1219, 3, 250);
  set_name(want, 3, sjis("北斗"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_EQ(entries(sb.dir), (std::vector<std::string>{"LUMI.DAT", "in.csv", "lumi", "lumi-data"}));
  // lumi starts on it as on its own.
  Result lumi = sb.run("0\n");
  EXPECT_FALSE(has(utf8(lumi.out), "新規作成")) << utf8(lumi.out);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

// With LUMI10.DAT present and LUMI.DAT absent, import must not make a new file; it asks for lumi
// to be started first.
TEST(LumiDataImportSheets, NoDataFileButThePreviousVersionsWaitsForLumi) {
  Sandbox sb;
  sb.write("in.csv", "date,machine,odds\n2026-12-19,3,250\n");
  sb.write("LUMI10.DAT", std::string(1000, '\0'));
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "lumi を一度起動して取り込ませてから、もう一度 import してください"))
      << r.err;
  EXPECT_FALSE(sb.exists("LUMI.DAT"));
  // A file with a bad row makes no data file either.
  sb.write("bad.csv", "date,machine,odds\n2026-12-19,3,x\n");
  // Without this, the old file could cause the refusal and the bad row would not be tested.
  std::remove(sb.path("LUMI10.DAT").c_str());
  EXPECT_EQ(run_data(sb, {"import", sb.path("bad.csv")}).status, 1);
  EXPECT_FALSE(sb.exists("LUMI.DAT"));
}

// What export writes, import takes back: a value below -1 (no value lumi
// writes) is left out and named, and check still lists it.
TEST(LumiDataImportSheets, AnExportOfADamagedFileImportsAgain) {
  std::string dat = fresh_dat();
  set_value(dat, k1219, 1, 250);
  set_value(dat, k1218, 2, -5);
  // A name beginning with = could be taken for a formula by a spreadsheet. The long form puts an
  // apostrophe before it, which import removes again; in the wide header the machine number
  // already comes first.
  set_name(dat, 1, "=1+1");
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "long");
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    sb.write("FRESH.DAT", fresh_dat());
    std::vector<std::string> ex = {"export", "-o", sb.path("out.csv")};
    if (wide) ex.push_back("--wide");
    Result e = run_data(sb, ex);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(has(e.err, "2026-12-18 の台 2: -5")) << e.err;
    EXPECT_TRUE(has(sb.read("out.csv"), wide ? ",1 =1+1\r\n" : ",'=1+1,")) << sb.read("out.csv");
    // The CSV goes into a separate fresh file, so whatever FRESH.DAT holds afterwards came through
    // the export. The -5 was left out, hence -1 there.
    Result i = run_data(sb, {"--file", sb.path("FRESH.DAT"), "import", sb.path("out.csv")});
    ASSERT_EQ(i.status, 0) << i.err;
    std::string want = dat;
    set_value(want, k1218, 2, -1);
    EXPECT_TRUE(sb.read("FRESH.DAT") == want);
    // This checks LUMI.DAT, which neither the export nor the import into FRESH.DAT changed, so the
    // -5 is still found and the status is 1.
    Result c = run_data(sb, {"check"});
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(has(c.out, "2026-12-18 台 2: -5")) << c.out;
  }
}

}  // namespace
}  // namespace lumitest
