// The store on an in-memory file: a write that lands only in part is put
// back to what the file held before it, and a data file that is no longer
// at its path is not written at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog_kit/shown.h"
#include "mem_file.h"
#include "script_console.h"
#include "store/datafile.h"
#include "support/harness.h"

namespace store {
namespace {

using dialog_kit::shown_ok;
using lumitest::MemFile;

// The data file and the day record the tests edit, as a dialog holds them.
DataFile data;
DayRecord rec;

class MovableFile : public MemFile {
 public:
  using MemFile::MemFile;
  bool in_place() override { return here; }
  bool here = true;
};

std::string fixture() {
  std::string d = lumitest::fresh_dat();
  for (uint32_t day = 0; day < 40; ++day) lumitest::set_value(d, day, 5, 300);
  lumitest::set_name(d, 5, "FIVE");
  return d;
}

// Value 231 for machine 5 on day `d`, read, changed and written back as
// the entry dialog does, its failures shown as the dialog shows them.
bool enter(uint32_t d, int16_t v = 231) {
  if (!shown_ok(data.read_record(d, rec))) return false;
  rec.odds[5] = v;
  return shown_ok(data.write_record(d, rec));
}

TEST(TornWrites, WhatLandedIsPutBack) {
  struct Case {
    const char* what;
    std::function<bool(MemFile&)> before;  // what succeeds first
    std::function<bool()> torn;            // the write that lands in part
    std::function<void(std::string&)> want;
  } cases[] = {
      {"a value", [](MemFile&) { return true; }, [] { return enter(7); }, [](std::string&) {}},
      // What the file holds after an earlier write is what goes back, not
      // what the record held when it was read.
      {"a value written twice",
       [](MemFile&) {
         if (!shown_ok(data.read_record(7, rec))) return false;
         rec.odds[5] = 100;
         return shown_ok(data.write_record(7, rec));
       },
       [] {
         rec.odds[5] = 231;
         return shown_ok(data.write_record(7, rec));
       },
       [](std::string& d) { lumitest::set_value(d, 7, 5, 100); }},
      {"a name", [](MemFile&) { return true; },
       [] { return shown_ok(data.set_name(5, "NEWNAME               ")); }, [](std::string&) {}},
      {"records in one piece", [](MemFile&) { return true; },
       [] {
         std::vector<DayRecord> was, recs;
         if (!shown_ok(data.read_records(0, 40, was))) return false;
         recs = was;
         for (DayRecord& r : recs) r.odds[5] = no_entry;
         return shown_ok(data.write_records(0, recs, was));
       },
       [](std::string&) {}},
  };
  // Cut in the middle of machine 5's value, of its name, of a record.
  for (size_t torn : {11u, 113u, 1000u})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(torn) + " bytes landed");
      lumitest::ScriptConsole con("");
      auto f = std::make_unique<MemFile>(fixture());
      MemFile& file = *f;
      data.attach(std::move(f));
      ASSERT_TRUE(c.before(file));
      std::string want = file.bytes;
      c.want(want);
      file.fail_write_after = file.writes;
      file.torn = torn;
      EXPECT_FALSE(c.torn());
      EXPECT_TRUE(file.bytes == want);
      EXPECT_NE(con.out.find(lumitest::sjis("書き込みに失敗しました")), std::string::npos);
      EXPECT_EQ(con.out.find(lumitest::sjis("戻せません")), std::string::npos);
      EXPECT_STREQ(data.name(5), lumitest::name_of(want, 5).c_str());
      data.close();
    }
}

TEST(TornWrites, NothingIsWrittenOnceTheFileIsNoLongerAtItsPath) {
  lumitest::ScriptConsole con("");
  auto f = std::make_unique<MovableFile>(fixture());
  MovableFile& file = *f;
  data.attach(std::move(f));
  ASSERT_TRUE(enter(3, 120));
  file.here = false;
  const std::string held = file.bytes;
  const int writes = file.writes;
  EXPECT_FALSE(data.lost());
  EXPECT_FALSE(enter(4));
  EXPECT_TRUE(data.lost());
  // Back in place or not, the run goes on writing nothing.
  file.here = true;
  EXPECT_FALSE(shown_ok(data.set_name(5, "NEWNAME               ")));
  EXPECT_FALSE(enter(5));
  EXPECT_EQ(file.writes, writes);
  EXPECT_TRUE(file.bytes == held);
  EXPECT_EQ(lumitest::count(con.out, lumitest::sjis("置き換えられたか削除されました")), 1u);
  EXPECT_STREQ(data.name(5), "FIVE                  ");
  data.close();
}

}  // namespace
}  // namespace store
