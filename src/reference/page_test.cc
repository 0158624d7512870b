#include "reference/page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mem_file.h"
#include "platform/console.h"
#include "script_console.h"
#include "store/datafile.h"
#include "support/harness.h"

namespace reference {
namespace {

TEST(History, DaysThatCannotBeReadGiveNoPage) {
  struct Case {
    int err;
    size_t short_by;  // a read that ends early, without errno
    std::string message;
  } cases[] = {
      {EIO, 0, lumitest::sjis("\nデータファイルの読み込みに失敗しました: Input/output error\n")},
      {0, 10,
       lumitest::sjis("\nデータファイルの読み込みが途中で終わりました（ファイルが短すぎます）\n")},
  };
  for (const Case& c : cases) {
    lumitest::ScriptConsole con("");
    auto f = std::make_unique<lumitest::MemFile>(store::fresh_content());
    lumitest::MemFile& file_ = *f;
    store::DataFile data;
    data.attach(std::move(f));
    // The names load as usual; every read of days after that fails.
    file_.fail_read_after = file_.reads;
    file_.read_err = c.err;
    file_.short_by = c.short_by;
    std::string file = testing::TempDir() + "history_test.005";
    unlink(file.c_str());

    EXPECT_FALSE(page(data, 5, 100).has_value());
    EXPECT_FALSE(history(data, file, 5, 100));
    EXPECT_FALSE(history(data, "CON", 5, 100));

    // The store's message for each attempt, and no page of made-up days.
    EXPECT_EQ(con.out, c.message + c.message + c.message);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
  }
}

}  // namespace
}  // namespace reference
