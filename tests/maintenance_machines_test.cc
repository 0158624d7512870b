// Machine initialisation and naming, run for real.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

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

// Every machine named, so a name that lands on the wrong machine shows.
std::string all_named() {
  std::string dat = fresh_dat();
  for (int m = 0; m < 66; ++m) set_name(dat, m, padded("M" + std::to_string(m)));
  return dat;
}

const std::string kTooLong = sjis("登録名が長すぎます（22バイト、全角11文字まで）\n");

// One typed line is one name: taken whole or refused whole. Each case is
// typed for machine 3 (then "OK" when it is refused), and machine 4 is
// named next: nothing of machine 3's line may reach it.
struct NameCase {
  std::string line;  // UTF-8, as typed
  std::string want;  // machine 3's name, Shift-JIS; empty: refused as too long
};
const std::string kAbc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kKana10 = "あいうえおかきくけこ";
const NameCase kNameCases[] = {
    {"ABC", padded("ABC")},
    {kAbc.substr(0, 22), kAbc.substr(0, 22)},
    {kAbc.substr(0, 23), ""},
    {kKana10 + "さ", sjis(kKana10 + "さ")},  // 11 double-byte characters, 22 bytes
    {"A" + kKana10 + "さ", ""},              // the 11th character crosses byte 22
    {"ＣＲフィーバー大ヤマト２ＸＸ", ""},
    {"CR 北斗の拳", padded(sjis("CR 北斗の拳"))},
    {"  \t CR  北斗 \t ", padded(sjis("CR  北斗"))},
    {"   \n\t\nX", padded("X")},  // lines of blanks only are skipped
    {"\nX Y", padded("X Y")},     // so are empty lines
    {"ABC\r", padded("ABC")},     // a DOS line end
    {"______________________", "______________________"},
};

TEST(Naming, OneLineIsOneName) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.line);
    Sandbox sb;
    const std::string dat = all_named();
    sb.write("LUMI.DAT", dat);
    const bool refused = c.want.empty();
    Result r = sb.run("2\n3\n" + c.line + "\n" + (refused ? "OK\n" : "") + "4\nFOUR\n\n6\n");
    EXPECT_EQ(r.status, 0);
    std::string want = dat;
    set_name(want, 3, refused ? padded("OK") : c.want);
    set_name(want, 4, padded("FOUR"));
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
    // Asked once per machine, and once more after a refusal, which says the limit.
    EXPECT_EQ(count(r.out, kNamePrompt), refused ? 3u : 2u);
    EXPECT_EQ(count(r.out, kTooLong), refused ? 1u : 0u);
    if (refused) {
      EXPECT_NE(r.out.find(kNamePrompt + kTooLong + kNamePrompt), std::string::npos);
    }
    // The machine list shows the new name at once.
    EXPECT_NE(r.out.find(" 3:" + (refused ? padded("OK") : c.want) + " 25:"), std::string::npos);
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
