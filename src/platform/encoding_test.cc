#include "platform/encoding.h"

#include <gtest/gtest.h>
#include <locale.h>

#include "platform/charset.h"
#include "support/harness.h"

namespace platform {
namespace {

// The tests run in C.UTF-8, as the end-to-end tests do.
class Encoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C.UTF-8", 1);
    init_locale();
  }
};

TEST_F(Encoding, ProgramTextsReachTheConsoleAsUtf8) {
  for (const char* u : {"見通し期間を入力して下さい（1～7） > ", "《ＢＥＳＴ１５》 予想日",
                        "ｱｲｳ half-width", "1/999  -----"}) {
    std::string sj = lumitest::sjis(u);
    EXPECT_EQ(cp932_to_console(sj, false, nullptr), u);
  }
}

TEST_F(Encoding, LeadByteCutAtTheEndWaitsForItsTrail) {
  std::string sj = lumitest::sjis("台");
  std::string pending;
  EXPECT_EQ(cp932_to_console(sj.substr(0, 1), false, &pending), "");
  EXPECT_EQ(cp932_to_console(sj.substr(1), false, &pending), "台");
  // Bytes that are no character never stop the output.
  EXPECT_EQ(cp932_to_console("\x81", false, nullptr), "?");
  EXPECT_EQ(cp932_to_console("A\x81\x20"
                             "B",
                             false, nullptr),
            "A? B");
}

TEST_F(Encoding, NarrowDoubleByteCharactersArePaddedOnATerminal) {
  std::string sj = lumitest::sjis("○あ");
  std::string shown = cp932_to_console(sj, true, nullptr);
  // Whatever width the locale gives ○, the two characters fill four columns.
  int cols = 0;
  mbstate_t st{};
  const char* p = shown.data();
  size_t left = shown.size();
  wchar_t wc;
  while (left > 0) {
    size_t n = mbrtowc(&wc, p, left, &st);
    ASSERT_GT(n, 0u);
    cols += wcwidth(wc);
    p += n;
    left -= n;
  }
  EXPECT_EQ(cols, 4) << shown;
}

TEST_F(Encoding, TextForThePrinterIsUtf8WithNothingAdded) {
  // The renderer lays the characters out itself: no padding, and a lead
  // byte at the end has nothing to wait for.
  for (const char* u : {"○あ《ＢＥＳＴ１５》", "ｱｲｳ 1/999\f", "\n"})
    EXPECT_EQ(cp932_to_utf8_lossy(lumitest::sjis(u)), u);
  EXPECT_EQ(cp932_to_utf8_lossy("A\x81\x20"
                                "B\x81"),
            "A? B?");
}

TEST_F(Encoding, TypedTextToCp932) {
  std::vector<TypedChar> chars;
  ASSERT_TRUE(console_to_cp932("Aあ～", chars));
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0].source_len, 1u);
  EXPECT_EQ(chars[1].cp932, lumitest::sjis("あ"));
  EXPECT_EQ(chars[2].cp932, "\x81\x60");  // the full-width tilde of CP932
  for (const char* bad : {"😀", "A\tB", "\x7f", "\xe3\x81"})
    EXPECT_FALSE(console_to_cp932(bad, chars)) << bad;
  EXPECT_EQ(console_to_cp932_lossy("/tmp/😀/x"), "/tmp/?/x");
}

}  // namespace
}  // namespace platform
