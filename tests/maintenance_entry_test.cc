// Daily data entry, run for real: keys piped in, the data file checked
// byte for byte afterwards.
#include <gtest/gtest.h>

#include <string>

#include "store/calendar.h"
#include "support/harness.h"

namespace lumitest {
namespace {

const std::string kMachinePrompt = sjis("\nデータを入力する台を選んで下さい > ");
const std::string kDatePrompt = sjis("データの日付をyyyymmdd形式で入力して下さい > ");
const std::string kRefused = sjis("日付が範囲外です\n");
const std::string kBadDate = sjis("日付はyyyymmdd形式の8桁の数字で入力して下さい\n");
const std::string kOutsideFile =
    sjis("データの日付は1995/01/01～2099/12/31の範囲で入力して下さい\n");
const std::string kFirstDay = sjis("1995/01/01より前の日付はありません\n");
const std::string kBelowMinusOne = sjis("確率には-1より小さい数は入力できません\n");
std::string no_such_day(const char* ymd) {
  return sjis(std::string(ymd) + " という日付はありません\n");
}
const std::string kErase8 = std::string(8, '\b');
std::string repeat(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}
const std::string kErased8 = repeat("\b \b", 8);  // the echo of eight backspaces

uint32_t day_of(int y, int m, int d) {
  return store::daycalc(static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)) -
         store::start;
}

std::string ask(const char* ymd) {
  return sjis(std::string(ymd) + " の確率（-1:訂正 0:定休日 +:スキップ -:日付変更 *:終了） > 1 / ");
}

TEST(Entry, TypicalSession) {
  Sandbox sb;
  std::string dat = fresh_dat();
  // Neighbours that must survive: every slot of today's record, and a value
  // to be cleared.
  for (int m = 0; m < 66; ++m) set_value(dat, kTodayNo, m, static_cast<int16_t>(100 + m));
  set_value(dat, kTodayNo - 3, 5, 123);
  set_name(dat, 5, "FIVE");
  sb.write("LUMI.DAT", dat);

  const uint32_t nov1 = day_of(2026, 11, 1);
  const uint32_t dec10 = day_of(2026, 12, 10);
  std::string keys =
      "3\n5\n"
      "350\n"  // today
      "0\n"    // yesterday: holiday
      "+\n"    // 12/18 skipped
      "-1\n"   // 12/17 cleared
      "-\n" +
      kErase8 + "20261101\n" +  // back to 11/01
      "88\n"
      "-\n" +
      kErase8 + "20261210\n" +  // forward to 12/10
      "42\n"
      "\n"           // on to machine 6, from today again
      "61\n*\n"      // back to the machine prompt
      "65\n650\n\n"  // after the last machine: the machine prompt
      "\n6\n";
  Result r = sb.run(keys);
  EXPECT_EQ(r.status, 0);

  std::string want = dat;
  set_value(want, kTodayNo, 5, 350);
  set_value(want, kTodayNo - 1, 5, 0);
  set_value(want, kTodayNo - 3, 5, -1);
  set_value(want, nov1, 5, 88);
  set_value(want, dec10, 5, 42);
  set_value(want, kTodayNo, 6, 61);
  set_value(want, kTodayNo, 65, 650);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);

  EXPECT_NE(r.out.find(sjis("\n《FIVE                  》\n\n") + ask("2026/12/20") + "350\n" +
                       ask("2026/12/19") + "0\n" + ask("2026/12/18") + "+\n" + ask("2026/12/17") +
                       "-1\n" + ask("2026/12/16") + "-\n" + kDatePrompt + "20261216" + kErased8 +
                       "20261101\n\n" + ask("2026/11/01") + "88\n"),
            std::string::npos);
  EXPECT_NE(
      r.out.find(ask("2026/10/31") + "-\n" + kDatePrompt + "20261031" + kErased8 + "20261210\n\n"),
      std::string::npos);
  EXPECT_NE(r.out.find(ask("2026/12/10") + "42\n" + ask("2026/12/09") + "\n" +
                       sjis("\n《______________________》\n\n") + ask("2026/12/20") + "61\n"),
            std::string::npos);
  // Machine 65's empty answer leads to the machine list, not to a 67th machine.
  EXPECT_NE(r.out.find(ask("2026/12/19") + "\n" + " 0:______________________"), std::string::npos);
  EXPECT_EQ(count(r.out, kMachinePrompt), 3u);
  EXPECT_TRUE(r.out.ends_with(kMachinePrompt + "\n" + kMenu + "6\n"));
}

TEST(Entry, RefusedDays) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  std::string keys =
      "3\n2\n"
      "-\n" +
      kErase8 + "20261221\n" +  // tomorrow
      "9\n"                     // refused, asked again
      "-\n" +
      kErase8 + "19950101\n" +  // the first day of the file
      "1\n"                     // stored on day 0; there is no day before it
      "+\n"                     // nor for a skip
      "-\n\b\b\b\b\b\b\b\b\n"   // nor for an empty date change
      "*\n\n6\n";
  Result r = sb.run(keys);
  EXPECT_EQ(r.status, 0);
  std::string want = fresh_dat();
  set_value(want, 0, 2, 1);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_NE(r.out.find(ask("2026/12/21") + "9\n" + kRefused + ask("2026/12/21")),
            std::string::npos);
  EXPECT_NE(r.out.find(ask("1995/01/01") + "1\n" + kFirstDay + ask("1995/01/01") + "+\n" +
                       kFirstDay + ask("1995/01/01") + "-\n" + kDatePrompt + "19950101" + kErased8 +
                       "\n" + kFirstDay + "\n" + ask("1995/01/01") + "*\n"),
            std::string::npos)
      << utf8(r.out);
  EXPECT_EQ(r.out.find(sjis("1995/01/00")), std::string::npos);
}

// What a date change answer leads to: the day asked next, and what is said.
TEST(Entry, DateChangeAnswers) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  struct Case {
    std::string edit;  // keys typed into the field holding 20261220
    const char* next;  // the date asked next
    std::string said;  // the refusal, or empty
  } cases[] = {
      {"", "2026/12/20", ""},       // the default unchanged
      {kErase8, "2026/12/19", ""},  // empty: the day before
      {kErase8 + "20261101", "2026/11/01", ""},
      {"20261101", "2026/11/01", ""},  // typed over the default
      {"20991231", "2099/12/31", ""},  // the last day of the file
      {"19950101", "1995/01/01", ""},
      {"\b\b\b\b", "2026/12/20", kBadDate},      // "2026": too short
      {"\b\b\b\b1a20", "2026/12/20", kBadDate},  // "20261A20": not digits
      {kErase8 + "2026 220", "2026/12/20", kBadDate},
      // No such day: refused, the same day asked again.
      {"20261131", "2026/12/20", no_such_day("2026/11/31")},
      {"20260229", "2026/12/20", no_such_day("2026/02/29")},
      {"20000231", "2026/12/20", no_such_day("2000/02/31")},
      {"20261300", "2026/12/20", no_such_day("2026/13/00")},
      {"20261200", "2026/12/20", no_such_day("2026/12/00")},
      {"00000000", "2026/12/20", no_such_day("0000/00/00")},
      // A day outside the file.
      {"19941231", "2026/12/20", kOutsideFile},
      {"21000101", "2026/12/20", kOutsideFile},
      {"00010101", "2026/12/20", kOutsideFile},
  };
  for (const Case& c : cases) {
    Result r = sb.run("3\n0\n-\n" + c.edit + "\n*\n\n6\n");
    EXPECT_EQ(r.status, 0);
    std::string field_end = "\n" + c.said + "\n" + ask(c.next) + "*\n";
    EXPECT_NE(r.out.find(field_end), std::string::npos) << c.edit << "\n" << utf8(r.out);
  }
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

// A value typed after a refused date lands on the day shown, never on the
// day the refused date would have counted on to.
TEST(Entry, AValueAfterARefusedDateStaysOnTheDayShown) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Result r = sb.run("3\n4\n-\n20261131\n300\n*\n\n6\n");
  EXPECT_EQ(r.status, 0);
  std::string want = fresh_dat();
  set_value(want, kTodayNo, 4, 300);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

TEST(Entry, OtherAnswersStoreWhatAtoiMakesOfThem) {
  Sandbox sb;
  std::string dat = fresh_dat();
  for (uint32_t d = kTodayNo - 5; d <= kTodayNo; ++d) set_value(dat, d, 9, 99);
  sb.write("LUMI.DAT", dat);
  Result r = sb.run("3\n9\n**\nabc\n--\n12x\n-0\n9999\n*\n\n6\n");
  EXPECT_EQ(r.status, 0);
  std::string want = dat;
  const int16_t stored[] = {0, 0, 0, 12, 0, 9999};
  for (int k = 0; k < 6; ++k) set_value(want, kTodayNo - k, 9, stored[k]);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

// A value below -1 means nothing: refused, and the same day asked again.
TEST(Entry, ValuesBelowMinusOneAreRefused) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo, 9, 99);
  sb.write("LUMI.DAT", dat);
  for (const char* typed : {"-5", "-2", "-999", "-12x", " -7", "-\xef\xbc\x92" /* -２ */}) {
    Result r = sb.run(std::string("3\n9\n") + typed + "\n*\n\n6\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n" + kBelowMinusOne + ask("2026/12/20") + "*\n"), std::string::npos)
        << typed << "\n"
        << utf8(r.out);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat) << typed;
  }
  // -1 still clears the day.
  Result r = sb.run("3\n9\n-1\n*\n\n6\n");
  EXPECT_EQ(r.status, 0);
  std::string want = dat;
  set_value(want, kTodayNo, 9, -1);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

TEST(Entry, MachinePrompt) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  // 66 and -1 ask again; a letter is machine 0.
  Result r = sb.run("3\n66\n-1\nx\n5\n*\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, kMachinePrompt), 4u);
  std::string want = fresh_dat();
  set_value(want, kTodayNo, 0, 5);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

}  // namespace
}  // namespace lumitest
