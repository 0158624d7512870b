// lumi-data import on the real program: what it accepts, what it refuses
// (and that a refusal writes nothing), conflicts, encodings.
#include <gtest/gtest.h>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// The tests write a data file and a CSV into a sandbox, run the real import and compare exit
// status, messages and the resulting LUMI.DAT with what is expected. some_data() gives the refusal
// and conflict tests something to lose, and the CSV beginnings below give bad rows a correct line
// to follow. Expected files are copies changed with set_value and set_name, where -1 means no
// entry, 0 a holiday and a larger number the odds. Where nothing may be written, the tests also
// look for a backup folder, since a real change leaves a safety copy there.
constexpr uint32_t k1219 = kTodayNo - 1;  // 2026-12-19
constexpr uint32_t k1218 = kTodayNo - 2;

// A data file with something in it: machine 3 holds 250 on 2026-12-19 and
// is named, machine 4 too.
std::string some_data() {
  std::string dat = fresh_dat();
  set_value(dat, k1219, 3, 250);
  // Day 0 is 1995-01-01, the earliest date import takes. This holiday on machine 0 lets the
  // conflict test have a row that matches what is stored.
  set_value(dat, 0, 0, 0);
  set_name(dat, 3, sjis("北斗"));
  set_name(dat, 4, "OLD");
  return dat;
}

const char kLong[] = "date,machine,name,odds\n2026-12-18,1,,200\n";
const char kSpins[] = "date,machine,spins,hits\n2026-12-18,1,600,3\n";
const char kWide[] = "date,0,1,2\n2026-12-18,100,,holiday\n";

// The line of `text` that begins with `start`, or "".
std::string line_of(const std::string& text, const std::string& start) {
  // The newline before start ties the match to the beginning of a line, so "3 行目: " is not found
  // inside "13 行目: ". The first line of text is therefore never returned, and an empty start gives
  // the second line.
  size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  // For "a\nbcd\n" and start "b", at is 1 and the length is 5 - 1 - 1 = 3, giving "bcd". If no
  // newline follows, the length becomes huge and substr stops at the end of the text.
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

struct Bad {
  std::string csv;      // UTF-8
  size_t line;          // where it is wrong (0: the file as a whole)
  const char* because;  // part of the message
};

TEST(LumiDataImport, EveryKindOfBadRowIsListedAndNothingIsWritten) {
  std::string long_name = "ＣＲフィーバー大ヤマト２";  // 24 bytes in Shift-JIS
  // Many cases sit just past a limit: 2026-12-21 is tomorrow, 32768 is one above the highest odds,
  // and -2 is one below the value that clears. With spins and hits, 1 / 3 rounds to 0 and 65535 /
  // 2 rounds up to 32768, so neither gives odds. Where odds, spins and hits are all present they
  // must agree: 3 / 1 is 3, not 2.
  const Bad cases[] = {
      {std::string(kLong) + "2026-02-30,1,,250\n", 3, "日付'2026-02-30'が正しくありません"},
      {std::string(kLong) + "yesterday,1,,250\n", 3, "日付'yesterday'が正しくありません"},
      {std::string(kLong) + "1994-12-31,1,,250\n", 3, "1995-01-01 より前です"},
      {std::string(kLong) + "2026-12-21,1,,250\n", 3, "今日より後です"},
      {std::string(kLong) + "2026-12-18,66,,250\n", 3, "台の番号'66'が"},
      {std::string(kLong) + "2026-12-17,-1,,250\n", 3, "台の番号'-1'が"},
      {std::string(kLong) + "2026-12-17,x,,250\n", 3, "台の番号'x'が"},
      {std::string(kLong) + "2026-12-17,1,,abc\n", 3, "確率'abc'が正しくありません"},
      {std::string(kLong) + "2026-12-17,1,,1/0\n", 3, "確率'1/0'が"},
      {std::string(kLong) + "2026-12-17,1,,32768\n", 3, "確率'32768'が"},
      {std::string(kLong) + "2026-12-17,1,,-2\n", 3, "確率'-2'が"},
      {std::string(kLong) + "2026-12-17,1,,2.5\n", 3, "確率'2.5'が"},
      {std::string(kLong) + "2026-12-17,1,,1/\n", 3, "確率'1/'が"},
      {std::string(kSpins) + "2026-12-17,1,0,3\n", 3, "回転数'0'と大当たり回数'3'から"},
      {std::string(kSpins) + "2026-12-17,1,1,3\n", 3, "から確率が出ません"},
      {std::string(kSpins) + "2026-12-17,1,65535,2\n", 3, "から確率が出ません"},
      {std::string(kSpins) + "2026-12-17,1,,2\n", 3, "回転数''と"},
      {std::string(kSpins) + "2026-12-17,1,300,\n", 3, "大当たり回数''から"},
      {std::string(kLong) + "2026-12-17,1,雪☃,250\n", 3, "Shift-JIS で表せない文字があります"},
      {std::string(kLong) + "2026-12-17,1,😀,250\n", 3, "Shift-JIS で表せない文字があります"},
      {std::string(kLong) + "2026-12-17,1," + long_name + ",250\n", 3,
       "が 22 バイト（全角 11 文字）を超えています"},
      {std::string(kLong) + "2026-12-17,1,\"A\tB\",250\n", 3, "名前に制御文字があります"},
      {std::string(kLong) + "2026-12-18,1,,300\n", 3, "2026-12-18 の台 1 は 2 行目にもあります"},
      {std::string(kLong) + "2026-12-17,1,X,300\n2026-12-16,1,Y,300\n", 4,
       "台 1 の名前が 3 行目と違います"},
      {std::string(kLong) + "2026-12-17,1,,300,9\n", 3,
       "列の数が見出しと違います（5 列、見出しは 4 列）"},
      {std::string(kLong) + "2026-12-17,1,\"x\"y,300\n", 3, "CSV として読めません"},
      {std::string(kLong) + "2026-12-17,1,\"open,300\n", 3, "CSV として読めません"},
      {std::string(kWide) + "2026-12-17,1,x,\n", 3, "台 1 の確率'x'が"},
      {std::string(kWide) + "2026-12-32,1,,\n", 3, "日付'2026-12-32'が"},
      {std::string(kWide) + "2026-12-18,5,,\n", 3, "2026-12-18 の台 0 は 2 行目にもあります"},
      {"date,machine,odds,colour\n2026-12-17,1,200,red\n", 1, "知らない列'colour'があります"},
      {"date,odds\n2026-12-17,200\n", 1, "列 machine がありません"},
      {"date,5,odds\n2026-12-17,200,1\n", 1, "知らない列'5'があります"},
      {"date,5,six\n2026-12-17,200,1\n", 1, "知らない列'six'があります"},
      {"date,machine,name\n2026-12-17,1,x\n", 1, "列 odds（または spins と hits）がありません"},
      {"date,machine,spins\n2026-12-17,1,x\n", 1, "spins と hits は二つそろえてください"},
      {"date,machine,odds,spins,hits\n2026-12-17,1,2,3,1\n", 2,
       "確率'2'が回転数'3'と大当たり回数'1'に合いません"},
      {"machine,odds\n1,200\n", 1, "列 date がありません"},
      {"date,Date,machine,odds\n", 1, "列'Date'が二つあります"},
      {"date,5,05\n", 1, "台 5 の列が二つあります"},
      {"\n\n", 0, "見出しの行がありません"},
  };
  const std::string dat = some_data();
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.csv);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    sb.write("in.csv", c.csv);
    Result r = run_data(sb, {"import", sb.path("in.csv")});
    EXPECT_EQ(r.status, 1);
    std::string where = c.line ? std::to_string(c.line) + " 行目: " : "";
    EXPECT_TRUE(has(line_of(r.err, where), c.because)) << r.err;
    EXPECT_TRUE(has(r.err, "何も書き込んでいません")) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    // A refusal must come before the safety copy is made. The listing below also catches a
    // temporary file left behind; lumi and lumi-data are the programs themselves.
    EXPECT_FALSE(sb.exists("backup"));
    EXPECT_EQ(entries(sb.dir),
              (std::vector<std::string>{"LUMI.DAT", "in.csv", "lumi", "lumi-data"}));
  }
}

TEST(LumiDataImport, AtMostTwentyBadRowsAreListedThenACount) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  std::string csv = "date,machine,odds\n";
  // Machine numbers 100 to 124 do not exist, so all 25 rows are bad. Row i is on line i + 2, after
  // the header.
  for (int i = 0; i < 25; ++i) csv += "2026-12-10," + std::to_string(100 + i) + ",5\n";
  sb.write("in.csv", csv);
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "正しくない行があります（25 件）"));
  EXPECT_TRUE(has(r.err, "21 行目: ")) << r.err;
  EXPECT_FALSE(has(r.err, "22 行目: ")) << r.err;
  EXPECT_TRUE(has(r.err, "ほか 5 件")) << r.err;
}

// A conflict is no error: the status is 0 either way, and the other rows are still taken. Values
// and names are judged separately, so machine 4 gets its 150 even when its old name is kept.
TEST(LumiDataImport, ConflictsAreKeptUnlessReplaced) {
  const std::string dat = some_data();
  const std::string csv =
      "date,machine,name,odds\n"
      "2026-12-19,3,北斗,300\n"    // conflict with 250
      "2026-12-18,3,北斗,400\n"    // no entry there: set
      "2026-12-19,5,,holiday\n"    // set
      "1995-01-01,0,,0\n"          // holiday already: unchanged
      "2026-12-19,4,NEW,1/150\n";  // set; the name differs
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "kept");
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    sb.write("in.csv", csv);
    std::vector<std::string> args = {"import", sb.path("in.csv")};
    if (replace) args.push_back("--replace");
    Result r = run_data(sb, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The three values set on empty days are expected in both runs. Only the 300 over 250 and the
    // name NEW over OLD depend on --replace.
    std::string want = dat;
    set_value(want, k1218, 3, 400);
    set_value(want, k1219, 5, 0);
    set_value(want, k1219, 4, 150);
    if (replace) {
      set_value(want, k1219, 3, 300);
      set_name(want, 4, "NEW");
    }
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
    const char* how = replace ? "（置き換え）" : "（そのまま）";
    EXPECT_TRUE(has(
        r.out, std::string("2 行目: 2026-12-19 の台 3: データファイルは 250、CSV は 300") + how))
        << r.out;
    EXPECT_TRUE(
        has(r.out, std::string("6 行目: 台 4 の名前: データファイルは 'OLD'、CSV は 'NEW'") + how))
        << r.out;
    // Replaced values are included in the number set: 3 new ones plus 1 replaced make 4. Without
    // --replace that one moves to the kept conflicts, and the name moves in the same way.
    EXPECT_TRUE(has(r.out, replace
                               ? "設定 4 件（うち置き換え 1 件）、変更なし 1 "
                                 "件、食い違いでそのまま 0 件、名前の設定 1 件（そのまま 0 件）"
                               : "設定 3 件（うち置き換え 0 件）、変更なし 1 "
                                 "件、食い違いでそのまま 1 件、名前の設定 0 件（そのまま 1 件）"))
        << r.out;
    // The safety copy is the file as it was.
    std::vector<std::string> copies = entries(sb.path("backup"));
    // There is exactly one copy, named by the date and time of the run. ASSERT stops here if it is
    // missing, as the next line uses copies[0].
    ASSERT_EQ(copies, std::vector<std::string>{"LUMI-20261220-120000.DAT.zst"});
    EXPECT_TRUE(copy_content(sb, "backup/" + copies[0]) == dat);
  }
}

TEST(LumiDataImport, DryRunAndNothingToDoWriteNothing) {
  const std::string dat = some_data();
  Sandbox sb;
  sb.write("LUMI.DAT", dat);
  sb.write("new.csv", "date,machine,odds\n2026-12-18,1,200\n2026-12-19,3,300\n");
  // --replace is given as well, so the run plans a replacement (2 set, 1 of them over the stored
  // 250) and still may not write it.
  Result dry = run_data(sb, {"import", sb.path("new.csv"), "--dry-run", "--replace"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(has(dry.out, "設定 2 件（うち置き換え 1 件）")) << dry.out;
  EXPECT_TRUE(has(dry.out, "何も書き込んでいません")) << dry.out;
  // The first row repeats what is stored. The second has empty odds, which asks for nothing and is
  // not counted as unchanged either.
  sb.write("same.csv", "date,machine,name,odds\n2026-12-19,3,北斗,250\n2026-12-17,3,北斗,\n");
  Result same = run_data(sb, {"import", sb.path("same.csv")});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(has(same.out, "変更なし 1 件")) << same.out;
  // One comparison covers both runs: the dry one and the real one that found nothing to change.
  // Neither may make a safety copy.
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  EXPECT_FALSE(sb.exists("backup"));
}

// spins ÷ hits, rounded to the nearest whole number with halves going up.
TEST(LumiDataImport, SpinsAndHitsRoundHalvesUp) {
  // Both sides of each rounding step are covered: 299 / 2 = 149.5 becomes 150, 451 / 3 = 150.33
  // becomes 150 and 452 / 3 = 150.67 becomes 151. 65533 / 2 = 32766.5 becomes 32767, the highest
  // odds accepted.
  struct Case {
    int spins, hits, odds;
  } cases[] =
      {
          {301, 2, 151},     {299, 2, 150},   {3, 2, 2},     {1, 2, 1},
          {5, 2, 3},         {450, 3, 150},   {451, 3, 150}, {452, 3, 151},
          {65533, 2, 32767}, {1000, 1, 1000}, {0, 0, 0},  // both empty: no entry, nothing changes
      };
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  std::string csv = "hits,spins,machine,date\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The case with 0 hits is written as two empty fields, not as zeros, since an empty pair means
    // no entry.
    std::string s = c.hits ? std::to_string(c.spins) : "", h = c.hits ? std::to_string(c.hits) : "";
    // The index of the case is its machine number, which is how the loop at the end finds each
    // result again. All rows are dated today, the latest date allowed.
    csv += h + "," + s + "," + std::to_string(i) + ",2026-12-20\n";
  }
  sb.write("in.csv", csv);
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string got = sb.read("LUMI.DAT");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(value(got, kTodayNo, static_cast<int>(i)), cases[i].hits ? cases[i].odds : -1)
        << cases[i].spins << "/" << cases[i].hits;
}

// Spaces around headers and fields are ignored, and so is the case of headers and of HOLIDAY.
// Dates may use slashes, leave out leading zeros or be eight digits. The row with empty odds and
// the row of commas alone change nothing.
TEST(LumiDataImport, DateAndValueFormsAndHeadersInAnyCaseAndOrder) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  sb.write("in.csv",
           "ODDS , Machine,DATE\r\n"
           "1/250,1,2026/12/19\r\n"
           "HOLIDAY,1,20261218\r\n"
           " 300 ,2, 2026/1/5\r\n"
           "0,2,1995-01-01\r\n"
           ",3,2026-12-20\r\n"
           ",,\r\n");
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = fresh_dat();
  set_value(want, k1219, 1, 250);
  set_value(want, k1218, 1, 0);
  // 2026-01-01 is day 11323, and four days later is 11327.
  set_value(want, 11327, 2, 300);  // 2026-01-05
  set_value(want, 0, 2, 0);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

// ① and the full-width ～ are in the name because CP932 has them where stricter Shift-JIS tables
// lack or map them differently. All seven ways of giving the file must store the same bytes.
TEST(LumiDataImport, Cp932AndUtf8WithAndWithoutAByteOrderMark) {
  const std::string text = "date,machine,name,odds\r\n2026-12-19,7,北斗の拳①～,1/199\r\n";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
  } cases[] = {
      {"utf-8", text, {}},
      {"utf-8 with a mark", bom + text, {}},
      {"cp932", sjis(text), {}},
      {"cp932 said", sjis(text), {"--encoding", "cp932"}},
      {"utf-8 said", text, {"--encoding", "utf-8"}},
      {"utf-8 with a mark said", bom + text, {"--encoding", "utf-8-bom"}},
      {"utf-8 with a mark said plain", bom + text, {"--encoding", "utf-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    sb.write("in.csv", c.bytes);
    std::vector<std::string> args = {"import", sb.path("in.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_data(sb, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = sb.read("LUMI.DAT");
    EXPECT_EQ(value(got, k1219, 7), 199);
    std::string name = sjis("北斗の拳①～");
    // The six characters take 12 bytes in Shift-JIS, and the stored field is filled with spaces to
    // 22.
    name.resize(22, ' ');
    EXPECT_EQ(name_of(got, 7), name);
  }
  // Shift-JIS said to be UTF-8 is refused.
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  sb.write("in.csv", sjis(text));
  Result r = run_data(sb, {"import", sb.path("in.csv"), "--encoding", "utf-8"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "2 行目: UTF-8 として正しくありません")) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

}  // namespace
}  // namespace lumitest
