/*
 * Checks the input fields by playing scripted keys through the two read functions. The case tables
 * go through one helper, which returns the answer's first character, the start of the buffer and
 * the echo, so that each row pins all three. The last two tests call the read functions directly,
 * for a buffer that is its own default and for input that ends without Enter.
 */
#include "dialog_kit/field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/console.h"
#include "script_console.h"

namespace dialog_kit {
namespace {

using lumitest::ScriptConsole;

struct Typed {
  char result;
  std::string buf;  // the whole buffer after the call
  std::string echo;
};

// Runs a field over a buffer pre-filled with '#' so stale bytes show.
Typed type(const std::string& keys, int16_t n, const char* def = nullptr, size_t show = 10) {
  // The buffer is copied by length, not as a C string, so the terminator and the bytes behind it
  // can be compared; `show` must not exceed the buffer's 51 bytes.
  ScriptConsole con(keys);
  char buf[51];
  memset(buf, '#', sizeof buf);
  char r = def ? read_field_with_default(n, buf, def) : read_field(n, buf);
  return {r, std::string(buf, show), con.out};
}

TEST(Field, ReadFieldKeys) {
  // Expected buffers carry their length because a plain literal would end at its first NUL. In
  // "abc\b\b\r" the count goes from 3 back to 1, so Enter puts the NUL over the b and the c
  // survives. The literal before "5\r" is split because \x1f5 would be read as one escape.
  struct Case {
    std::string keys;
    int16_t n;
    char result;
    std::string buf, echo;
  } cases[] = {
      {"\r", 2, 0, std::string("\0#########", 10), "\n"},
      {"\b\r", 2, 0, std::string("\0#########", 10), "\n"},     // backspace on empty: silent
      {"12\r", 1, '1', std::string("1\0########", 10), "1\n"},  // full field drops the 2
      {"123\r", 2, '1', std::string("12\0#######", 10), "12\n"},
      {"abc\b\b\r", 4, 'a', std::string("a\0c#######", 10),
       "abc\b \b\b \b\n"},                                       // erased byte stays
      {"aZ\r", 4, 'a', std::string("aZ\0#######", 10), "aZ\n"},  // no upper-casing
      {std::string("\t\x01\x7f\x80\xff\x1f"
                   "5\r"),
       4, '5', std::string("5\0########", 10), "5\n"},
      {" -1\r", 4, ' ', std::string(" -1\0######", 10), " -1\n"},
  };
  for (const Case& c : cases) {
    Typed t = type(c.keys, c.n);
    EXPECT_EQ(t.result, c.result) << c.keys;
    EXPECT_EQ(t.buf, c.buf) << c.keys;
    EXPECT_EQ(t.echo, c.echo) << c.keys;
  }
}

TEST(Field, ReadFieldWithDefaultDefaults) {
  // Literals are split after \0 where a digit follows, which would otherwise join the octal
  // escape. Two backspaces over "20000326" leave a count of 6, so the NUL replaces the 2 at index
  // 6 and the last 6 remains.
  struct Case {
    std::string keys;
    int16_t n;
    const char* def;
    char result;
    std::string buf, echo;
  } cases[] = {
      {"\r", 8, "20000326", '2', std::string("20000326\0#", 10), "20000326\n"},
      {"\b\b\r", 8, "20000326", '2',
       std::string("200003\0"
                   "6##",
                   10),
       "20000326\b \b\b \b\n"},
      {"\b\b\b\b\b\b\b\b\b\r", 8, "20000326", 0,
       std::string("\0"
                   "0000326##",
                   10),
       "20000326\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\n"},  // ninth backspace: silent
      {"\r", 1, "7", '7', std::string("7\0########", 10), "7\n"},
      {"\b3\r", 1, "7", '3', std::string("3\0########", 10), "7\b \b3\n"},
      {"\r", 2, "abc", 'a', std::string("ab\0#######", 10),
       "ab\n"},                                                    // default longer than the field
      {"x\r", 4, "", 'X', std::string("X\0########", 10), "X\n"},  // keys upper-cased
  };
  for (const Case& c : cases) {
    Typed t = type(c.keys, c.n, c.def);
    EXPECT_EQ(t.result, c.result) << c.def << " " << c.keys;
    EXPECT_EQ(t.buf, c.buf) << c.def << " " << c.keys;
    EXPECT_EQ(t.echo, c.echo) << c.def << " " << c.keys;
  }
}

// A default that fills the field gives way to the first character typed;
// one shorter than the field takes characters after it.
TEST(Field, AKeyTypedOverAFullUntouchedDefaultReplacesIt) {
  // One erase sequence for each of the eight default characters. With "35" over "7" in a field of
  // one, the 3 replaces the default and ends its untouched state, so the 5 meets a full field and
  // is dropped.
  const std::string erase8 = "\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b";
  struct Case {
    std::string keys;
    int16_t n;
    const char* def;
    char result;
    std::string buf, echo;
  } cases[] = {
      {"3\r", 1, "7", '3', std::string("3\0########", 10), "7\b \b3\n"},
      {"35\r", 1, "7", '3', std::string("3\0########", 10), "7\b \b3\n"},  // then full again
      {"\t\x01"
       "3\r",
       1, "7", '3', std::string("3\0########", 10),
       "7\b \b3\n"},  // dropped keys leave the default untouched
      {"20261225\r", 8, "20261221", '2', std::string("20261225\0#", 10),
       "20261221" + erase8 + "20261225\n"},
      {"5\r", 8, "20261221", '5',
       std::string("5\0"
                   "261221##",
                   10),
       "20261221" + erase8 + "5\n"},
      {"x\r", 2, "abc", 'X', std::string("X\0########", 10), "ab\b \b\b \bX\n"},
      {"1\r", 4, "7", '7', std::string("71\0#######", 10), "71\n"},  // room left: appended
      {"\b\b1\r", 2, "12", '1', std::string("1\0########", 10),
       "12\b \b\b \b1\n"},  // erased first: typed as ever
  };
  for (const Case& c : cases) {
    Typed t = type(c.keys, c.n, c.def);
    EXPECT_EQ(t.result, c.result) << c.def << " " << c.keys;
    EXPECT_EQ(t.buf, c.buf) << c.def << " " << c.keys;
    EXPECT_EQ(t.echo, c.echo) << c.def << " " << c.keys;
  }
}

TEST(Field, DefaultMayBeTheBufferItself) {
  // The backspace takes the count from 8 to 7 and marks the default as touched, so the 5 fills
  // index 7 instead of replacing the whole date.
  ScriptConsole con("\b5\r");
  char buf[51] = "20261220";
  EXPECT_EQ(read_field_with_default(8, buf, buf), '2');
  EXPECT_STREQ(buf, "20261225");
}

TEST(Field, EscapeAndEndOfInputEndTheProgram) {
  // The first script ends in ESC, the second runs out of keys; both must leave through the exit
  // exception, so a normal return fails the test.
  for (const std::string keys : {"1\x1b", "12"}) {
    ScriptConsole con(keys);
    char buf[51];
    try {
      read_field(4, buf);
      FAIL() << "read_field returned";
    } catch (const platform::Exit& e) {
      EXPECT_EQ(e.status, 1);
    }
  }
}

}  // namespace
}  // namespace dialog_kit
