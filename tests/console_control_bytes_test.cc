// Control bytes in names that come from files (the data file, the old
// LUMI10.DAT) never reach the terminal or the printer raw: each is shown
// as '?', one column like the byte's place. The data file and the report
// files keep the bytes as they are.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/print_check.h"
#include "support/pty_proc.h"

namespace lumitest {
namespace {

bool control(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// The control bytes in `s` other than line feed and those in `allowed`, as
// hex for a message; empty when there are none.
std::string controls(const std::string& s, const std::string& allowed = "") {
  std::string found;
  for (unsigned char c : s)
    if (control(c) && allowed.find(static_cast<char>(c)) == std::string::npos) {
      char h[8];
      snprintf(h, sizeof h, " %02X", c);
      found += h;
    }
  return found;
}

struct Name {
  int machine;
  std::string raw;    // in the data file
  std::string shown;  // on the console, as Shift-JIS after the way back from UTF-8
};

// Every kind of control byte, and a lead byte of a double-byte character
// followed by one: that pair is no character, and the escape after the
// lead byte must not pass as its second byte.
const std::vector<Name>& names() {
  static const std::vector<Name> v = {
      {0, "\x1b]2;pwned\x07", "?]2;pwned?"},  // sets the terminal's title
      {1, "\x1b[2J\x1b[H", "?[2J?[H"},        // clears the screen
      {2,
       "A\rB\tC\bD\x7f"
       "E\x01\x1f",
       "A?B?C?D?E??"},                // CR, tab, backspace, DEL, others
      {3, "\x82\x1b[31m", "??[31m"},  // a lead byte, then ESC
      {4, sjis("ア") + "\x1b" + sjis("イ"), sjis("ア") + "?" + sjis("イ")},
      {5, "PAGE\fEND", "PAGE?END"},  // the printer's page end, from a file
  };
  return v;
}

std::string padded(std::string s) {
  s.resize(22, ' ');
  return s;
}

std::string dat_with_names() {
  std::string dat = fresh_dat();
  for (const Name& n : names()) {
    set_name(dat, n.machine, n.raw);
    draw(Sawtooth{.holiday_every = 9}, {n.machine}, kTodayNo - 60, kTodayNo, values_into(dat));
  }
  return dat;
}

TEST(ControlBytes, CP932NeverUsesOneAsASecondByte) {
  // The premise of replacing each control byte alone: after any lead byte,
  // a byte below 0x20 or 0x7F makes no double-byte character.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int second = 0; second <= 0x7F; ++second) {
      if (!control(static_cast<unsigned char>(second)) && second != '\n') continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(second)};
      char out[16];
      char* ip = in;
      char* op = out;
      size_t il = 2, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &ip, &il, &op, &ol);
      // Converted at all, it must be the second byte on its own.
      if (r != static_cast<size_t>(-1) && il == 0) {
        EXPECT_EQ(op[-1], in[1]) << std::hex << lead << " " << second;
      }
    }
  iconv_close(cd);
}

TEST(ControlBytes, NamesFromTheDataFileAreShownVisibly) {
  struct Case {
    const char* what;
    const char* keys;
    int machine;       // whose name heads what the screen shows, or -1
    const char* file;  // the report file written, or nullptr
    bool printed;      // a page goes to the printer, with "/L"
  } cases[] = {
      {"machine list", "4\n\n6\n", -1, nullptr, false},
      {"history page", "4\n3\n7\n\n6\n", 3, nullptr, false},
      {"forecast report", "5\n3\n\n\n5\n\n6\n", 3, nullptr, false},
      {"data entry heading", "3\n0\n*\n\n6\n", 0, nullptr, false},
      {"history page to the printer", "4\n5\n5\n7\n\n6\n", 5, nullptr, true},
      {"forecast report to the printer", "5\n5\n\n\n3\n5\n\n6\n", 5, nullptr, true},
      {"history page to its file", "4\n1\n6\n7\n\n6\n", 1, "LUMI.001", false},
      {"forecast report to its file", "5\n4\n\n\n4\n5\n\n6\n", 4, "LUMI.004", false},
  };
  const std::string dat = dat_with_names();
  auto heading = [](const std::string& name) { return sjis("《") + padded(name) + sjis("》"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    mkdir(sb.path("bin").c_str(), 0755);
    sb.write("bin/lp", "#!/bin/sh\ncat >> \"$0.out\"\n");
    chmod(sb.path("bin/lp").c_str(), 0755);
    // The renderer's part is taken by a stand-in that hands the text on.
    stand_in_renderer(sb);
    Result r = sb.run(c.keys, kToday, {"/L"}, {"PATH=" + sb.path("bin") + ":/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(controls(r.out), "") << utf8(r.out);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    // The machine list shows every name visibly and at its full width.
    for (const Name& n : names())
      EXPECT_NE(r.out.find(":" + padded(n.shown) + " "), std::string::npos) << n.machine;
    if (c.machine >= 0) {
      EXPECT_NE(r.out.find(heading(names()[c.machine].shown)), std::string::npos);
    }
    if (c.printed) {
      const std::string printed = sjis(sb.read("bin/lp.out"));
      ASSERT_FALSE(printed.empty());
      EXPECT_EQ(controls(printed, "\f"), "") << utf8(printed);
      // The page end is the only form feed, and it stands last.
      EXPECT_EQ(printed.find('\f'), printed.size() - 1);
      EXPECT_NE(printed.find(heading(names()[c.machine].shown)), std::string::npos);
    }
    if (c.file) {
      // The report file keeps the name's bytes.
      EXPECT_NE(sb.read(c.file).find(heading(names()[c.machine].raw)), std::string::npos);
    }
  }
}

TEST(ControlBytes, NamesFromTheOldFileAreKeptAndShownVisibly) {
  Sandbox sb;
  std::string old(1826 * kRecordSize, '\xFF');
  for (int m = 0; m < 66; ++m) {
    std::string n = m < int(names().size()) ? names()[m].raw : "______________________";
    old += padded(n);
  }
  sb.write("LUMI10.DAT", old);
  Result r = sb.run("4\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(controls(r.out), "") << utf8(r.out);
  const std::string dat = sb.read("LUMI.DAT");
  for (const Name& n : names()) {
    EXPECT_EQ(name_of(dat, n.machine), padded(n.raw)) << n.machine;
    EXPECT_NE(r.out.find(":" + padded(n.shown) + " "), std::string::npos) << n.machine;
  }
}

// The program on a pseudo-terminal, so that what a terminal would be sent
// is seen as it is sent.
TEST(ControlBytes, NoEscapeSequenceFromANameReachesTheTerminal) {
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_names());
  PtyProc t(sb);
  const char* menu = "6:終了 > ";
  ASSERT_TRUE(t.wait_for(menu)) << t.out;
  t.send("4\r");  // the machine list
  ASSERT_TRUE(t.wait_for("データを参照する台を選んで下さい > ")) << t.out;
  t.send("0\r");  // machine 0's page, its name in the heading
  ASSERT_TRUE(t.wait_for("7:終了 > ")) << t.out;
  t.send("7\r\r6\r");
  EXPECT_EQ(t.wait_exit(), 0);
  // Line ends come as CR LF from the terminal's own output processing.
  EXPECT_EQ(controls(t.out, "\r"), "");
  EXPECT_NE(t.out.find("《?]2;pwned?            》"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find(":?[2J?[H               "), std::string::npos) << t.out;
}

}  // namespace
}  // namespace lumitest
