#include "lumi_data/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/encoding.h"
#include "platform/memory_fs.h"
#include "support/harness.h"

namespace lumi_data {
namespace {

using lumitest::sjis;
using platform::Fault;

// The input is read through the file system in use, so an import can read
// its file from one in memory; every way it fails is told by name.
TEST(InputFile, ReadsThroughTheFileSystemInUse) {
  const std::string big(200000, 'x');  // more than one read's worth
  struct Case {
    const char* name;
    std::string path;
    size_t failing_call;  // 0: none; 1 the open, 2 its look, 3 blocking again, 4 the first read
    Fault fault;
    std::string said;
    std::string bytes;
  } cases[] = {
      {"a file", "/t/in.csv", 0, Fault::none, "", big},
      {"an empty file", "/t/empty.csv", 0, Fault::none, "", ""},
      {"no file", "/t/none.csv", 0, Fault::sys,
       sjis("ファイル'/t/none.csv'を開けません: ") + platform::errtext(ENOENT), ""},
      {"a folder", "/t", 0, Fault::bad_data, sjis("ファイル'/t'はフォルダです"), ""},
      {"the open fails", "/t/in.csv", 1, Fault::sys,
       sjis("ファイル'/t/in.csv'を開けません: ") + platform::errtext(EACCES), ""},
      {"its look fails", "/t/in.csv", 2, Fault::sys,
       sjis("ファイル'/t/in.csv'を開けません: ") + platform::errtext(EACCES), ""},
      {"a read fails", "/t/in.csv", 4, Fault::sys,
       sjis("ファイル'/t/in.csv'を読み込めません: ") + platform::errtext(EACCES), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryFs mem;
    mem.put("/t/in.csv", big);
    mem.put("/t/empty.csv", "");
    platform::set_fs(&mem);
    if (c.failing_call) mem.fail_call(c.failing_call, EACCES);
    std::string bytes = "left over";
    platform::Status s = read_input(c.path, bytes);
    platform::set_fs(nullptr);
    EXPECT_EQ(s.fault(), c.fault);
    EXPECT_EQ(s.message(), c.said);
    if (s) {
      EXPECT_EQ(bytes, c.bytes);
    }
    // Nothing but the reading was done to the files.
    EXPECT_EQ(mem.content("/t/in.csv"), big);
    EXPECT_EQ(mem.names("/t"), (std::vector<std::string>{"empty.csv", "in.csv"}));
  }
}

}  // namespace
}  // namespace lumi_data
