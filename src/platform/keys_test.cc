#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Bytes that arrive `gap` milliseconds after the one before them.
struct Timed {
  std::string bytes;
  int gap = 0;
};

class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<Timed> t) {
    for (const Timed& x : t)
      for (size_t i = 0; i < x.bytes.size(); ++i)
        q_.push_back({static_cast<unsigned char>(x.bytes[i]), i == 0 ? x.gap : 0});
  }
  int next_byte() override { return pos_ < q_.size() ? q_[pos_++].c : -1; }
  // The end of input is there at once, as poll reports it.
  bool byte_within(int ms) override { return pos_ >= q_.size() || q_[pos_].gap <= ms; }

 private:
  struct B {
    unsigned char c;
    int gap;
  };
  std::vector<B> q_;
  size_t pos_ = 0;
};

std::vector<int> keys(std::vector<Timed> t, bool terminal = true, bool sjis = false) {
  ScriptedBytes src(std::move(t));
  KeyDecoder d(terminal, sjis);
  std::vector<int> out;
  for (int k; (k = read_key(src, d)) >= 0;) out.push_back(k);
  return out;
}

TEST(Keys, Decoding) {
  struct Case {
    const char* what;
    std::vector<Timed> in;
    bool terminal;
    std::vector<int> want;
  } cases[] = {
      {"line feed is Enter, DEL is Backspace", {{"a\n\x7f"}}, true, {'a', 13, 8}},
      {"cursor and function keys are dropped whole",
       {{"\x1b[A1\x1b[15~2\x1bOP3"}},
       true,
       {'1', '2', '3'}},
      {"ESC before another byte: ESC, and that byte is gone", {{"\x1bx5"}}, true, {27, '5'}},
      {"ESC at the end of input", {{"4\x1b"}}, true, {'4', 27}},
      {"a lone ESC: nothing follows in time", {{"\x1b"}, {"[A", 1000}}, true, {27, '[', 'A'}},
      {"a sequence cut short by time ends there", {{"\x1b["}, {"7", 1000}}, true, {'7'}},
      {"a plain byte stream passes DEL and ESC as they are",
       {{"\x1b[A\x7f\n"}},
       false,
       {27, '[', 'A', 127, 13}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys(c.in, c.terminal), c.want) << c.what;
}

// Over a slow link the rest of an arrow key's sequence comes a little after
// its ESC: it must still be read as the arrow, not as ESC (which ends the
// program).
TEST(Keys, SequenceArrivingAfterItsEscIsStillAKey) {
  EXPECT_EQ(keys({{"\x1b"}, {"[A", 20}, {"\x1bO", 15}, {"Q", 20}, {"9", 500}}),
            std::vector<int>{'9'});
}

std::vector<int> bytes_of(std::string_view s) {
  std::vector<int> v;
  for (char c : s) v.push_back(static_cast<unsigned char>(c));
  return v;
}

// Full-width ASCII becomes its ASCII key; every other character of several
// bytes comes out as the bytes it arrived as, whole or cut short.
TEST(Keys, CharactersOfSeveralBytes) {
  const bool utf8 = false, sjis = true;
  struct Case {
    const char* what;
    std::vector<Timed> in;
    bool sjis;
    std::vector<int> want;
    bool terminal = true;
  } cases[] = {
      {"full-width digits and signs in UTF-8",
       {{"\xef\xbc\x91\xef\xbc\x8b\xef\xbd\x9e"}},
       utf8,
       {'1', '+', '~'}},
      {"full-width digits and signs in Shift-JIS", {{"\x82\x50\x81\x7b"}}, sjis, {'1', '+'}},
      {"any other character passes byte by byte",
       {{"\xe3\x81\x82"
         "5"}},
       utf8,
       bytes_of("\xe3\x81\x82"
                "5")},
      {"any other Shift-JIS character too",
       {{"\x82\xa0"
         "5"}},
       sjis,
       bytes_of("\x82\xa0"
                "5")},
      {"cut short by the end of input", {{"7\xef\xbc"}}, utf8, bytes_of("7\xef\xbc")},
      {"cut short by time", {{"\xef"}, {"\xbc", 1000}}, utf8, bytes_of("\xef\xbc")},
      {"cut short by a byte that is no part of it: that byte is a key",
       {{"\xef\n\x1b[A9"}},
       utf8,
       {0xef, 13, '9'}},
      {"a plain byte stream decodes full-width ASCII too",
       {{"\xef\xbc\x91\xef\xbc\x92\n-\xef\xbc\x92"}},
       utf8,
       {'1', '2', 13, '-', '2'},
       false},
      {"in Shift-JIS too", {{"\x82\x50\x82\x51\n"}}, sjis, {'1', '2', 13}, false},
      {"and waits for the rest of a character as long as it takes",
       {{"\xef"}, {"\xbc\x93", 1000}},
       utf8,
       {'3'},
       false},
      {"any other character still passes byte by byte",
       {{"\xe3\x81\x82\x1b\x7f"}},
       utf8,
       bytes_of("\xe3\x81\x82\x1b\x7f"),
       false},
      {"a character cut short, then ESC", {{"\xef\x1b"}}, utf8, {0xef, 27}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(keys(c.in, c.terminal, c.sjis), c.want) << c.what;
}

}  // namespace
}  // namespace platform
