// Answers piped in, as saved from a Japanese input method: full-width
// digits and signs type their ASCII keys there too, so no answer comes out
// empty and no value lands on the next machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/pty_proc.h"

namespace lumitest {
namespace {

TEST(PipedKeys, FullWidthAnswersTypeTheirAsciiKeys) {
  for (bool in_sjis : {false, true}) {
    SCOPED_TRACE(in_sjis ? "Shift-JIS" : "UTF-8");
    std::vector<std::string> env;
    if (in_sjis) {
      if (sjis_locale_dir().empty()) continue;  // no localedef here
      env = {"LOCPATH=" + sjis_locale_dir(), "LC_ALL=ja_JP.SJIS"};
    }
    // Menu 3, machine 5, two values, the date change typed over its default,
    // a third value, then the end.
    const std::string typed = "３\n５\n１２\n３４\n－\n２０２６１２０１\n５６\n＊\n\n６\n";
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Result r = sb.run(in_sjis ? sjis(typed) : typed, kToday, {}, env);
    EXPECT_EQ(r.status, 0) << utf8(r.out);
    std::string want = fresh_dat();
    set_value(want, kTodayNo, 5, 12);
    set_value(want, kTodayNo - 1, 5, 34);
    set_value(want, kTodayNo - 19, 5, 56);
    EXPECT_TRUE(sb.read("LUMI.DAT") == want) << utf8(r.out);
    EXPECT_NE(r.out.find(sjis("> 1 / 12\n")), std::string::npos);
  }
}

// A name is a line of its own: full-width letters stay in it as they are,
// after a machine number typed full-width.
TEST(PipedKeys, ANameAfterFullWidthKeysIsTheWholeLine) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Result r = sb.run("２\n３\nＡＢＣ\n\n６\n");
  EXPECT_EQ(r.status, 0) << utf8(r.out);
  std::string want = fresh_dat();
  set_name(want, 3, sjis("ＡＢＣ"));
  EXPECT_TRUE(sb.read("LUMI.DAT") == want) << utf8(r.out);
}

}  // namespace
}  // namespace lumitest
