#include "platform/fullwidth.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(FullWidth, EveryFullWidthAsciiCharacterInBothEncodings) {
  struct Case {
    const char* utf8;
    const char* sjis;
    int ascii;
  } cases[] = {
      {"！", "\x81\x49", '!'}, {"＊", "\x81\x96", '*'}, {"＋", "\x81\x7B", '+'},
      {"－", "\x81\x7C", '-'}, {"０", "\x82\x4F", '0'}, {"９", "\x82\x58", '9'},
      {"Ａ", "\x82\x60", 'A'}, {"ｚ", "\x82\x9A", 'z'}, {"～", "\x81\x60", '~'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fullwidth_ascii(c.utf8, false), c.ascii) << c.utf8;
    EXPECT_EQ(fullwidth_ascii(c.sjis, true), c.ascii) << c.utf8;
    EXPECT_EQ(char_len(static_cast<unsigned char>(c.utf8[0]), false), 3);
    EXPECT_EQ(char_len(static_cast<unsigned char>(c.sjis[0]), true), 2);
  }
  // The whole range, U+FF01 to U+FF5E, and nothing on either side of it.
  for (unsigned cp = 0xFF00; cp <= 0xFF5F; ++cp) {
    std::string u = {'\xEF', static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (cp & 0x3F))};
    int want = cp >= 0xFF01 && cp <= 0xFF5E ? static_cast<int>(cp - 0xFEE0) : -1;
    EXPECT_EQ(fullwidth_ascii(u, false), want) << std::hex << cp;
  }
}

TEST(FullWidth, OtherCharactersAreNoKey) {
  for (const char* u : {"あ", "　", "ｱ", "−", "a", "\xEF\xBC", "\xC3\xA9"})
    EXPECT_EQ(fullwidth_ascii(u, false), -1) << u;
  // ア, the ideographic space, half-width katakana, a lone lead byte.
  for (const char* s : {"\x83\x41", "\x81\x40", "\xB1", "\x82"})
    EXPECT_EQ(fullwidth_ascii(s, true), -1);
  EXPECT_EQ(char_len(0xB1, true), 1);  // half-width katakana: one byte
  EXPECT_EQ(char_len('a', false), 1);
  EXPECT_EQ(char_len(0x80, false), 1);  // a stray continuation byte
}

}  // namespace
}  // namespace platform
