/*
 * Runs DataFile over an in-memory MemFile, so that the tests can look at the bytes written, count
 * syncs and make a read, write or sync fail. attach_fresh hands the file over and keeps a plain
 * pointer to it for those checks. Expected bytes come from the lumitest helpers, not from the
 * store's own encoding. One test also prints the machine list to a scripted console.
 */
#include "store/datafile.h"

#include <gtest/gtest.h>

#include "dialog_kit/machine_list.h"
#include "mem_file.h"
#include "script_console.h"
#include "support/harness.h"

namespace store {
namespace {

using lumitest::MemFile;

// `data` owns the MemFile; the returned pointer is good only until `data` is closed, attached anew
// or destroyed.
MemFile* attach_fresh(DataFile& data, std::string bytes = lumitest::fresh_dat()) {
  auto f = std::make_unique<MemFile>(std::move(bytes));
  MemFile* raw = f.get();
  data.attach(std::move(f));
  return raw;
}

TEST(DataFile, FreshContentLayout) { EXPECT_EQ(fresh_content(), lumitest::fresh_dat()); }

TEST(DataFile, RecordsRoundTripLittleEndian) {
  std::string bytes = lumitest::fresh_dat();
  // The last machine of the last day, then the first of the first, so that a wrong offset at
  // either end shows.
  lumitest::set_value(bytes, 38350, 65, 9999);
  lumitest::set_value(bytes, 0, 0, -999);
  DataFile data;
  MemFile* f = attach_fresh(data, bytes);
  DayRecord a;
  ASSERT_TRUE(data.read_record(38350, a));
  EXPECT_EQ(a.odds[65], 9999);
  EXPECT_EQ(a.odds[64], -1);
  a.odds[3] = 350;
  ASSERT_TRUE(data.write_record(38350, a));
  EXPECT_EQ(lumitest::value(f->bytes, 38350, 3), 350);
  // write_record syncs by itself, once for its one write.
  EXPECT_EQ(f->syncs, 1);
  std::vector<DayRecord> recs;
  ASSERT_TRUE(data.read_records(0, 2, recs));
  EXPECT_EQ(recs[0].odds[0], -999);
  EXPECT_FALSE(data.read_records(38350, 2, recs));  // past the last day
}

TEST(DataFile, FaultsAreReportedNeverIgnored) {
  // The store itself prints nothing: its failures come back with their
  // message.
  lumitest::ScriptConsole con("");
  DataFile data;
  MemFile* f = attach_fresh(data);
  DayRecord a = {};
  f->fail_read_after = 0;
  // A read that ends early without an error code is told as short_read; with a code it would be
  // sys.
  f->short_by = 10;
  Status s = data.read_record(5, a);
  EXPECT_EQ(s.fault(), platform::Fault::short_read);
  EXPECT_NE(s.message().find(lumitest::sjis("データファイルの読み込みが途中で終わりました")),
            std::string::npos);
  f->fail_read_after = -1;
  // The read of day 5 failed, so `data` holds no earlier bytes of that record with which to undo a
  // write.
  f->fail_write_after = 0;
  s = data.write_record(5, a);
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find(lumitest::sjis("データファイルの書き込みに失敗しました")),
            std::string::npos);
  f->fail_write_after = -1;
  f->fail_sync_after = 0;
  // The name area is written here and only the sync behind it fails, which has a message of its
  // own.
  s = data.set_name(0, unnamed);
  EXPECT_EQ(s.fault(), platform::Fault::sys);
  EXPECT_NE(s.message().find(lumitest::sjis("データファイルをディスクに書き出せません")),
            std::string::npos);
  EXPECT_EQ(con.out, "");
}

TEST(DataFile, MachineList) {
  std::string bytes = lumitest::fresh_dat();
  const int rows = lumitest::kListRows;
  lumitest::set_name(bytes, rows, "ABC");
  DataFile data;
  attach_fresh(data, bytes);
  lumitest::ScriptConsole con("");
  dialog_kit::show_machine_list(data.names());
  std::string u(lumitest::kNameLen, '_');
  std::string want;
  for (int r = 0; r < rows; ++r) {
    char row[100];
    // Numbers run down the columns: machine `rows` opens the second one, so ABC belongs in row 0.
    snprintf(row, sizeof row, "%2d:%s %2d:%s %2d:%s\n", r, u.c_str(), r + rows,
             r == 0 ? "ABC                   " : u.c_str(), r + 2 * rows, u.c_str());
    want += row;
  }
  EXPECT_EQ(con.out, want);
  // Three entries of 2 + 1 + 22 columns and two spaces between them: 75 + 2 = 77.
  EXPECT_EQ(con.out.find('\n'), 77u);  // 77 columns, then the line end
}

// Today comes from the data file's clock, renewed on asking; past the
// file's last day, and before its first, the run may not go on.
TEST(DataFile, TodayFromItsClock) {
  // 1994-12-31 wraps to UINT32_MAX, so the single test against `total` refuses dates on both sides
  // of the range.
  struct Case {
    Ymd date;
    bool ok;
    uint32_t today;
  } cases[] = {
      {{2026, 12, 20}, true, 11676},       {{1995, 1, 1}, true, 0},
      {{2099, 12, 31}, true, 38350},       {{2100, 1, 1}, false, 38351},
      {{1994, 12, 31}, false, UINT32_MAX},
  };
  DataFile data;
  for (const Case& c : cases) {
    data.set_clock([&] { return c.date; });
    Status s = data.renew_today();
    EXPECT_EQ(bool(s), c.ok) << c.date.year;
    // The day number is stored even when the renewal is refused.
    EXPECT_EQ(data.today(), c.today) << c.date.year;
    if (!c.ok) {
      EXPECT_EQ(s.message(), lumitest::sjis("\n使用期限が切れました。"));
    }
  }
}

// Two data files side by side keep their own state: what one run leaves
// (names, today, the last record read) is not seen by the next.
TEST(DataFile, EachHoldsItsOwnState) {
  std::string bytes = lumitest::fresh_dat();
  lumitest::set_name(bytes, 3, "THREE");
  DataFile a, b;
  attach_fresh(a, bytes);
  MemFile* fb = attach_fresh(b);
  a.set_today(100);
  b.set_today(200);
  EXPECT_STREQ(a.name(3), "THREE                 ");
  EXPECT_STREQ(b.name(3), unnamed);
  EXPECT_TRUE(a.names().named(3));
  EXPECT_FALSE(b.names().named(3));
  // set_name copies 22 bytes whatever the text, so the literal has to be padded to that length.
  ASSERT_TRUE(b.set_name(4, "FOUR                  "));
  EXPECT_STREQ(a.name(4), unnamed);
  EXPECT_EQ(lumitest::name_of(fb->bytes, 4), "FOUR                  ");
  EXPECT_EQ(a.today(), 100u);
  EXPECT_EQ(b.today(), 200u);
}

}  // namespace
}  // namespace store
