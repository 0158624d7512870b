// Machine initialisation and naming, run for real.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace lumitest {
namespace {

const std::string kInitPrompt = sjis("\n初期化をする台を選んで下さい > ");
const std::string kNamePrompt = sjis("\n登録名を入力して下さい > ");
const std::string kBadName = sjis("登録名に使えない文字が含まれています\n");
const char kUnnamed[] = "______________________";

TEST(Initialise, ClearsOneMachineOnEveryDay) {
  Sandbox sb;
  std::string dat = fresh_dat();
  for (uint32_t d : {0u, 1u, kTodayNo, kTodayNo + 1, 38350u})
    for (int m = 0; m < 66; ++m) set_value(dat, d, m, static_cast<int16_t>(d % 500 + m));
  set_name(dat, 7, "SEVEN");
  set_name(dat, 0, "ZERO");
  set_name(dat, 8, "EIGHT");
  sb.write("LUMI.DAT", dat);
  // 66 and -1 ask again; a letter selects machine 0.
  Result r = sb.run("1\n66\n-1\n7\nx\n\n6\n");
  EXPECT_EQ(r.status, 0);
  std::string want = dat;
  for (uint32_t d = 0; d < 38351; ++d) {
    set_value(want, d, 7, -1);
    set_value(want, d, 0, -1);
  }
  set_name(want, 7, kUnnamed);
  set_name(want, 0, kUnnamed);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_EQ(count(r.out, kInitPrompt), 5u);
  EXPECT_EQ(count(r.out, sjis("初期化中です\n")), 2u);
  EXPECT_NE(r.out.find(kInitPrompt + "7\n" + sjis("初期化中です\n") + " 0:" + "ZERO"),
            std::string::npos);
  EXPECT_NE(r.out.find(sjis(" 7:______________________ 29:")), std::string::npos);
}

std::string padded(const std::string& s) { return s + std::string(22 - s.size(), ' '); }

TEST(Naming, StoresTheWordPaddedToTwentyTwoBytes) {
  const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30 letters
  const std::string kana10 = "あいうえおかきくけこ";
  struct Case {
    std::string keys;
    std::string name3, name4;  // expected, Shift-JIS
  } cases[] = {
      {"2\n3\nABC\n\n6\n", padded("ABC"), kUnnamed},
      {"2\n3\n" + abc.substr(0, 22) + "\n\n6\n", abc.substr(0, 22), kUnnamed},
      // The rest of a long word, and a second word, wait for the next name.
      {"2\n3\n" + abc + "\n4\n\n6\n", abc.substr(0, 22), padded(abc.substr(22))},
      {"2\n3\nFOO BAR\n4\n\n6\n", padded("FOO"), padded("BAR")},
      // Empty lines and blanks are skipped while a word is awaited.
      {"2\n3\n\n\n \tX\n\n6\n", padded("X"), kUnnamed},
      {"2\n3\n北斗の拳\n\n6\n", padded(sjis("北斗の拳")), kUnnamed},
      {"2\n3\n" + kana10 + "さ\n\n6\n", sjis(kana10 + "さ"), kUnnamed},
      // A double-byte character that would cross the limit waits whole.
      {"2\n3\nA" + kana10 + "さ\n4\n\n6\n", padded(sjis("A" + kana10)), padded(sjis("さ"))},
      // Typed underscores are a name like any other.
      {"2\n3\n" + std::string(kUnnamed) + "\n\n6\n", kUnnamed, kUnnamed},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Result r = sb.run(c.keys);
    EXPECT_EQ(r.status, 0) << c.keys;
    std::string want = fresh_dat();
    set_name(want, 3, c.name3);
    set_name(want, 4, c.name4);
    EXPECT_TRUE(sb.read("LUMI.DAT") == want) << c.keys;
    // The machine list shows the new name at once.
    EXPECT_NE(r.out.find(" 3:" + c.name3 + " 25:"), std::string::npos) << c.keys;
  }
}

TEST(Naming, RefusedCharacterStoresNothing) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 3, "OLD");
  sb.write("LUMI.DAT", dat);
  // U+1F600 has no Shift-JIS form; the name is asked again.
  Result r = sb.run("2\n3\nA\xF0\x9F\x98\x80 B\nOK\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(kNamePrompt + kBadName + kNamePrompt), std::string::npos);
  std::string want = dat;
  set_name(want, 3, "OK");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);

  // Refused, then the input ends: the old name stays.
  sb.write("LUMI.DAT", dat);
  r = sb.run("2\n3\n\xF0\x9F\x98\x80\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(kBadName), std::string::npos);
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

TEST(Naming, EndOfInputBeforeAWordStoresNothing) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 3, "OLD");
  for (const char* keys : {"2\n3\n", "2\n3\n\n  \n"}) {
    sb.write("LUMI.DAT", dat);
    Result r = sb.run(keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

}  // namespace
}  // namespace lumitest
