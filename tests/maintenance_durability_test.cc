// A killed program loses nothing already typed: every value, name and
// initialisation is on disk before the next prompt appears.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "support/harness.h"

namespace lumitest {
namespace {

TEST(Durability, SigkillAtAPromptLosesNothing) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 2, 0, 77);
  for (uint32_t d : {0u, kTodayNo, 38350u}) set_value(dat, d, 9, 5);
  set_name(dat, 9, "NINE");
  sb.write("LUMI.DAT", dat);

  std::unique_ptr<Proc> p(sb.start());
  p->send(
      "3\n0\n350\n0\n-1\n"  // machine 0: today, yesterday, the day before
      "\n120\n*\n"          // machine 1: today
      "\n"
      "2\n4\nSURVIVOR\n"  // name of machine 4
      "\n"
      "1\n9\n");  // machine 9 initialised
  // The initialisation's machine prompt comes back once its work is done.
  ASSERT_TRUE(p->wait_for(sjis("\n初期化をする台を選んで下さい > "), 2));
  p->signal(SIGKILL);
  Result r = p->finish();
  EXPECT_EQ(r.status, 128 + SIGKILL);

  std::string want = dat;
  set_value(want, kTodayNo, 0, 350);
  set_value(want, kTodayNo - 1, 0, 0);
  set_value(want, kTodayNo - 2, 0, -1);
  set_value(want, kTodayNo, 1, 120);
  set_name(want, 4, "SURVIVOR");
  for (uint32_t d = 0; d < 38351; ++d) set_value(want, d, 9, -1);
  set_name(want, 9, "______________________");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

}  // namespace
}  // namespace lumitest
