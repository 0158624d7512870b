/*
 * Feeds byte strings to decode_text and spellings to parse_encoding, and compares what comes back
 * with tables of expected results. The decoding table covers both outcomes: a reading with its
 * encoding and text, or a single problem with its line and part of its message. Expected texts are
 * written in UTF-8, and sjis turns them into Shift-JIS input where a case needs it. A separate
 * test looks at the warning that comes with a successful reading.
 */
#include "lumi_data/csv_decode.h"

#include <gtest/gtest.h>

#include "support/harness.h"

namespace lumi_data {
namespace {

using lumitest::sjis;

const std::string kHead = "date,machine,name,odds\r\n2026-12-19,7,";

// The ambiguous cases rest on bytes that are valid both ways. ﾂｰﾂｧ in Shift-JIS is C2 B0 C2 A7,
// which as UTF-8 is "°§": only signs, so Shift-JIS is found. "é" is C3 A9, which as CP932 is ﾃｩ;
// beside the letters of "Caf" it is refused until an encoding is said.
TEST(CsvDecode, TheEncodingIsFoundOrAskedFor) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<Encoding> said;
    std::optional<Encoding> found;  // none: refused
    std::string text;               // UTF-8, or part of the problem when refused
    size_t line = 2;                // where the problem is
  } cases[] = {
      {"ascii", kHead + "A,1", {}, Encoding::utf8, kHead + "A,1"},
      {"utf-8 kanji", kHead + "北斗の拳,1", {}, Encoding::utf8, kHead + "北斗の拳,1"},
      {"utf-8 with a mark", "\xEF\xBB\xBF" + kHead + "x", {}, Encoding::utf8, kHead + "x"},
      {"shift-jis kanji", sjis(kHead + "北斗の拳,1"), {}, Encoding::cp932, kHead + "北斗の拳,1"},
      // Half-width katakana in Shift-JIS that is valid UTF-8 too ("°§").
      {"shift-jis that is utf-8", sjis(kHead + "ﾂｰﾂｧ,1"), {}, Encoding::cp932, kHead + "ﾂｰﾂｧ,1"},
      {"and said", sjis(kHead + "ﾂｰﾂｧ,1"), Encoding::utf8, Encoding::utf8, kHead + "°§,1"},
      // Kanji beside the katakana decide for UTF-8.
      {"utf-8 with latin signs", kHead + "北斗×°,1", {}, Encoding::utf8, kHead + "北斗×°,1"},
      // A letter inside a word may be either.
      {"either", kHead + "Café,1", {}, {}, "決められません"},
      {"either said utf-8", kHead + "Café,1", Encoding::utf8, Encoding::utf8, kHead + "Café,1"},
      {"either said cp932", kHead + "Café,1", Encoding::cp932, Encoding::cp932, kHead + "Cafﾃｩ,1"},
      {"neither", kHead + "\xFF\xFF,1", {}, {}, "UTF-8 としても Shift-JIS としても"},
      {"not the utf-8 said",
       sjis(kHead + "北斗,1"),
       Encoding::utf8,
       {},
       "UTF-8 として正しくありません"},
      {"a mark read as latin-1, ascii after it",
       "\xC3\xAF\xC2\xBB\xC2\xBF" + kHead + "x",
       {},
       Encoding::utf8,
       kHead + "x"},
      {"a mark read as latin-1, garbled kanji after it",
       "\xC3\xAF\xC2\xBB\xC2\xBF" + kHead + "\xC3\xA5\xC2\x8C\xC2\x97",
       {},
       {},
       "UTF-8 の BOM（目印）を Latin-1",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result may view the input instead of owning a copy, so the bytes stay in the table for
    // as long as d is used.
    DecodedText d = decode_text(c.bytes, c.said);
    if (c.found) {
      // The message after << is evaluated only when the assertion fails, so problems[0] is not
      // touched while the list is empty.
      ASSERT_TRUE(d.problems.empty()) << lumitest::utf8(d.problems[0].why);
      EXPECT_EQ(d.encoding, *c.found);
      EXPECT_EQ(d.text(), c.text);
    } else {
      ASSERT_EQ(d.problems.size(), 1u);
      // Messages are held in Shift-JIS, so they are converted before the UTF-8 fragment is looked
      // for.
      EXPECT_TRUE(lumitest::utf8(d.problems[0].why).find(c.text) != std::string::npos)
          << lumitest::utf8(d.problems[0].why);
      EXPECT_EQ(d.problems[0].line, c.line);
    }
  }
}

TEST(CsvDecode, AMarkReadAsLatin1IsNamed) {
  DecodedText d = decode_text(
      "\xC3\xAF\xC2\xBB\xC2\xBF"
      "date,0\r\n",
      {});
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0].line, 1u);
  EXPECT_TRUE(lumitest::utf8(d.warnings[0].why).find("C3 AF C2 BB C2 BF") != std::string::npos);
  EXPECT_EQ(d.text(), "date,0\r\n");
}

// Case, hyphens, underscores and blanks are dropped before comparing, so "UTF-8-SIG" is matched as
// "utf8sig". Names outside the known set, the empty one included, give nullopt.
TEST(CsvDecode, EncodingNamesInTheirUsualSpellings) {
  struct Case {
    const char* name;
    std::optional<Encoding> enc;
  } cases[] = {
      {"utf-8", Encoding::utf8},
      {"UTF8", Encoding::utf8},
      {"Utf_8", Encoding::utf8},
      {"utf-8-bom", Encoding::utf8_bom},
      {"UTF-8-SIG", Encoding::utf8_bom},
      {"cp932", Encoding::cp932},
      {"Shift-JIS", Encoding::cp932},
      {"Shift_JIS", Encoding::cp932},
      {"SJIS", Encoding::cp932},
      {"shiftjis", Encoding::cp932},
      {"Windows-31J", Encoding::cp932},
      {"MS932", Encoding::cp932},
      {"latin1", {}},
      {"", {}},
      {"euc-jp", {}},
      {"utf-16", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_encoding(c.name), c.enc) << c.name;
}

}  // namespace
}  // namespace lumi_data
