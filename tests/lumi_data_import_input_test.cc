// lumi-data import reads whatever it is given to its end: standard input
// ("-" or /dev/stdin) and pipes that report no size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

const char kCsv[] = "date,machine,odds\n2026-12-19,1,250\n2026-12-18,2,holiday\n";

std::string with_values() {
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 1, 1, 250);
  set_value(dat, kTodayNo - 2, 2, 0);
  return dat;
}

TEST(LumiDataImportInput, StandardInputByDashOrDevStdin) {
  for (const char* name : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(name);
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Result r = run_data_input(sb, {"import", name}, kCsv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "設定 2 件")) << r.out;
    EXPECT_TRUE(sb.read("LUMI.DAT") == with_values());
  }
}

TEST(LumiDataImportInput, AFifoIsReadToItsEnd) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  const std::string fifo = sb.path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer gives the text in two parts with a pause between, as a
  // slow producer does: neither the size nor the first read is the whole.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string_view text = kCsv;
    ASSERT_EQ(write(fd, text.data(), 20), 20);
    usleep(200 * 1000);
    ASSERT_EQ(write(fd, text.data() + 20, text.size() - 20),
              static_cast<ssize_t>(text.size() - 20));
    close(fd);
  });
  Result r = run_data(sb, {"import", fifo});
  writer.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == with_values());
}

TEST(LumiDataImportInput, AFolderIsRefused) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Result r = run_data(sb, {"import", sb.dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "はフォルダです")) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

}  // namespace
}  // namespace lumitest
