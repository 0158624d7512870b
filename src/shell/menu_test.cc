// The main menu run in-process over a data file and a console the test
// gives it.
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mem_file.h"
#include "platform/console.h"
#include "script_console.h"
#include "support/harness.h"

namespace shell {
namespace {

struct MenuRun {
  int status = -1;
  std::string out;
  std::string bytes;  // the data file afterwards
};

// One run of the menu on `date` over a fresh data file, `keys` typed and
// `lines` typed as names.
MenuRun run_on(store::Ymd date, const std::string& keys, const std::string& lines = "") {
  lumitest::ScriptConsole con(keys, lines);
  auto f = std::make_unique<lumitest::MemFile>(store::fresh_content());
  lumitest::MemFile& file = *f;
  store::DataFile data;
  data.attach(std::move(f));
  data.set_clock([date] { return date; });
  const store::ProgramFiles files(testing::TempDir() + "lumi");
  MenuRun r;
  try {
    run_menu(data, files, false);
  } catch (const platform::Exit& e) {
    r.status = e.status;
  }
  r.out = con.out;
  r.bytes = file.bytes;
  return r;
}

TEST(Menu, RunsOverTheDataFileItIsGiven) {
  struct Case {
    store::Ymd date;
    std::string keys;
    int status;
    int16_t today_value;  // machine 0's value on the run's today
    const char* said;
  } cases[] = {
      // A value typed for today, then out through the menu's own choice.
      {{2026, 12, 20}, "3\r0\r350\r\r*\r\r6\r", 0, 350, "\n1:初期化  2.登録名入力"},
      // The end of the keys ends the run as ESC does.
      {{2026, 12, 20}, "3\r0\r120\r", 1, 120, "の確率"},
      // Past the file's last day nothing is asked.
      {{2100, 1, 1}, "3\r0\r350\r", 1, store::no_entry, "\n使用期限が切れました。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const MenuRun r = run_on(c.date, c.keys);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(lumitest::sjis(c.said)), std::string::npos) << lumitest::utf8(r.out);
    const uint32_t today = store::day_number(c.date);
    if (today < store::total) {
      EXPECT_EQ(lumitest::value(r.bytes, today, 0), c.today_value);
    }
  }
}

// Nothing of one run is left for the next: the same keys on a fresh file
// give the same screens and the same file.
TEST(Menu, LeavesNothingBehindBetweenRuns) {
  const std::string keys = "2\r3\r\r3\r0\r350\r-\r20261201\r7\r\r*\r\r4\r3\r7\r\r6\r";
  const MenuRun first = run_on({2026, 12, 20}, keys, "THREE\n");
  const MenuRun second = run_on({2026, 12, 20}, keys, "THREE\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(first.out == second.out);
  EXPECT_TRUE(first.bytes == second.bytes);
  EXPECT_EQ(lumitest::value(first.bytes, 11676, 0), 350);
  EXPECT_EQ(lumitest::value(first.bytes, store::day_number({2026, 12, 1}), 0), 7);
  EXPECT_EQ(lumitest::name_of(first.bytes, 3), "THREE                 ");
  EXPECT_NE(first.out.find(lumitest::sjis("《THREE                 》")),
            std::string::npos);  // the browser's page
}

}  // namespace
}  // namespace shell
