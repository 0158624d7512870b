// Export and import give back the same bytes: a data file whose values an
// import accepts, exported and imported into a fresh file, holds the same
// day records, and in the long form the same names of the machines that
// hold a value, in the wide form the names of all named machines.
#include <gtest/gtest.h>

#include <random>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

constexpr size_t kRecords = kNamesAt;  // bytes of all day records

// Names that test the conversions: full-width, ambiguous-width (one
// column in many terminals), half-width katakana, ones needing quotes in
// CSV, a leading blank, exactly 22 bytes.
const char* const kNames[] = {
    "ＣＲフィーバー大ヤマト",  // 22 bytes of full-width characters
    "○※①─～■",
    "CR \"北斗\", 拳",
    " 先頭に空白",
    "ABCDEFGHIJKLMNOPQRSTUV",
    "ｶﾞﾝﾀﾞﾑ 5",
    "改行なし,カンマ",
    // Formulas to a spreadsheet: written with an apostrophe, read back without.
    "=HYPERLINK(\"//x\",\"y\")",
    "+cmd|' /C calc'!A0",
    "@SUM(1)",
    "-1",
    "'=1+1",
};
constexpr int kNamedNoValues = 40;  // named, but without a value: not in the long form
constexpr int kNoValues = 41;       // neither

std::string history() {
  std::string dat = fresh_dat();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pct(0, 99), odds(100, 999), any(1, 32767);
  for (uint32_t d = 0; d <= kTodayNo; ++d) {
    if (!(d < 60 || d % 13 == 0 || d + 2 >= kTodayNo)) continue;
    for (int m = 0; m < 66; ++m) {
      if (m == kNamedNoValues || m == kNoValues) continue;
      int p = pct(rng);
      int16_t v = d % 7 == 2 ? 0 : p < 10 ? -1 : p < 12 ? any(rng) : odds(rng);
      set_value(dat, d, m, v);
    }
  }
  set_value(dat, 0, 0, 32767);
  set_value(dat, 1, 0, 1);
  for (size_t i = 0; i < std::size(kNames); ++i)
    set_name(dat, static_cast<int>(i), sjis(kNames[i]));
  set_name(dat, 20, sjis("名前"));
  set_name(dat, kNamedNoValues, sjis("値なし"));
  return dat;
}

struct Form {
  const char* name;
  std::vector<std::string> export_args;
  std::vector<std::string> import_args;
  const char* starts_with;  // the first bytes of the CSV
};

TEST(LumiDataRoundTrip, ExportThenImportGivesTheSameBytes) {
  const std::string dat = history();
  const Form forms[] = {
      {"long utf-8", {}, {}, "date,machine,name,odds\r\n"},
      {"long utf-8-bom",
       {"--encoding", "utf-8-bom"},
       {},
       "\xEF\xBB\xBF"
       "date,machine"},
      {"long cp932", {"--encoding", "cp932"}, {}, "date,machine,name,odds\r\n"},
      {"long cp932 named", {"--encoding", "cp932"}, {"--encoding", "cp932"}, "date,"},
      {"long utf-8-bom named", {"--encoding", "utf-8-bom"}, {"--encoding", "utf-8-bom"}, "\xEF"},
      {"wide utf-8", {"--wide"}, {}, "date,0 ＣＲフィーバー大ヤマト,1 ○※①─～■,"},
      {"wide cp932", {"--wide", "--encoding", "cp932"}, {}, "date,0 "},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    sb.write("FRESH.DAT", fresh_dat());
    std::vector<std::string> ex = {"export", "-o", sb.path("out.csv")};
    ex.insert(ex.end(), f.export_args.begin(), f.export_args.end());
    Result e = run_data(sb, ex);
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string csv = sb.read("out.csv");
    EXPECT_TRUE(csv.starts_with(f.starts_with)) << csv.substr(0, 40);
    const bool wide = !f.export_args.empty() && f.export_args[0] == "--wide";
    const bool cp932 =
        std::find(f.export_args.begin(), f.export_args.end(), "cp932") != f.export_args.end();
    if (!wide) {
      std::string quoted = "\"CR \"\"北斗\"\", 拳\"";
      EXPECT_TRUE(has(csv, cp932 ? sjis(quoted) : quoted));
      for (const char* guarded : {",\"'=HYPERLINK(", ",'+cmd|", ",'@SUM(1),", ",'-1,", ",''=1+1,"})
        EXPECT_TRUE(has(csv, guarded)) << guarded;
    }

    std::vector<std::string> im = {"--file", sb.path("FRESH.DAT"), "import", sb.path("out.csv")};
    im.insert(im.end(), f.import_args.begin(), f.import_args.end());
    Result i = run_data(sb, im);
    ASSERT_EQ(i.status, 0) << i.err << i.out;
    const std::string got = sb.read("FRESH.DAT");
    ASSERT_EQ(got.size(), kDatSize);
    EXPECT_TRUE(got.compare(0, kRecords, dat, 0, kRecords) == 0) << "day records differ";
    for (int m = 0; m < 66; ++m) {
      // The wide form's headers carry every name, the long form's rows
      // the names of the machines with a value.
      bool carried = wide ? m != kNoValues : m != kNamedNoValues && m != kNoValues;
      EXPECT_EQ(name_of(got, m), carried ? name_of(dat, m) : "______________________")
          << "machine " << m;
    }
    // Exported again, the fresh file gives the same CSV.
    Result again = run_data(sb, [&] {
      std::vector<std::string> a = {"--file", sb.path("FRESH.DAT"), "export", "-o",
                                    sb.path("again.csv")};
      a.insert(a.end(), f.export_args.begin(), f.export_args.end());
      return a;
    }());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(sb.read("again.csv") == csv);
  }
}

// An export imported back into the file it came from changes nothing,
// also for a name whose characters have two codes in Shift-JIS (the NEC
// one here, which comes back from UTF-8 as the IBM one).
TEST(LumiDataRoundTrip, ImportedBackIntoItsOwnFileChangesNothing) {
  std::string dat = history();
  set_name(dat, 30, "\xED\x40\x87\x90");  // 纊 ≒
  for (const char* enc : {"utf-8", "cp932"}) {
    SCOPED_TRACE(enc);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    ASSERT_EQ(run_data(sb, {"export", "-o", sb.path("out.csv"), "--encoding", enc}).status, 0);
    Result r = run_data(sb, {"import", sb.path("out.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "設定 0 件")) << r.out;
    EXPECT_TRUE(has(r.out, "名前の設定 0 件（そのまま 0 件）")) << r.out;
    EXPECT_TRUE(has(r.out, "変更がないので、何も書き込んでいません")) << r.out;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    EXPECT_FALSE(sb.exists("backup"));
  }
}

// The whole history to standard output is the same as to a file.
TEST(LumiDataRoundTrip, StandardOutputHoldsTheSameCsv) {
  Sandbox sb;
  sb.write("LUMI.DAT", history());
  Result to_file = run_data(sb, {"export", "-o", sb.path("out.csv")});
  Result to_out = run_data(sb, {"export"});
  ASSERT_EQ(to_file.status, 0);
  ASSERT_EQ(to_out.status, 0);
  EXPECT_TRUE(to_out.out == sb.read("out.csv"));
}

}  // namespace
}  // namespace lumitest
