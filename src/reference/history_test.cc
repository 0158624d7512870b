#include "reference/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "harness.h"
#include "platform/console.h"
#include "store/datafile.h"

namespace reference {
namespace {

// A data file in memory whose reads fail the way the test says.
class FailingFile : public platform::File {
 public:
  explicit FailingFile(int err) : err_(err), bytes_(store::fresh_content()) {}
  platform::IoResult read_at(uint64_t off, void* buf, size_t len) override {
    if (off >= store::names_offset) {  // the names load as usual
      memcpy(buf, bytes_.data() + off, len);
      return {len, 0};
    }
    return {len / 2, err_};  // halfway, then an error or the end of the file
  }
  platform::IoResult write_at(uint64_t, const void*, size_t) override { return {0, EIO}; }
  int sync() override { return 0; }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  int err_;
  std::string bytes_;
};

class Captured : public platform::Console {
 public:
  int getch() override { return -1; }
  bool read_line(std::string&) override { return false; }
  void write(std::string_view s) override { text += s; }
  std::string text;
};

TEST(History, DaysThatCannotBeReadGiveNoPage) {
  struct Case {
    int err;
    std::string message;
  } cases[] = {
      {EIO, lumitest::sjis("\nデータファイルの読み込みに失敗しました: Input/output error\n")},
      {0,
       lumitest::sjis("\nデータファイルの読み込みが途中で終わりました（ファイルが短すぎます）\n")},
  };
  for (const Case& c : cases) {
    Captured con;
    platform::set_console(&con);
    store::attach(std::make_unique<FailingFile>(c.err));
    std::string file = testing::TempDir() + "history_test.005";
    unlink(file.c_str());

    EXPECT_FALSE(page(5, 100).has_value());
    history(file, 5, 100);
    history("CON", 5, 100);

    // The store's message for each attempt, and no page of made-up days.
    EXPECT_EQ(con.text, c.message + c.message + c.message);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    store::shutdown();
    platform::set_console(nullptr);
  }
}

}  // namespace
}  // namespace reference
