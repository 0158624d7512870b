#include "store/image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "mem_file.h"
#include "platform/encoding.h"
#include "platform/lock.h"
#include "platform/memory_fs.h"
#include "support/harness.h"

namespace store {
namespace {

TEST(Image, ValuesAndNamesInPlace) {
  Image img;
  EXPECT_EQ(img.bytes(), fresh_content());
  img.set_value(total - 1, 65, -2);
  img.set_value(0, 0, 32767);
  EXPECT_EQ(img.value(total - 1, 65), -2);
  EXPECT_EQ(img.value(0, 0), 32767);
  EXPECT_EQ(img.bytes().substr(0, 2), "\xFF\x7F");
  EXPECT_TRUE(img.has_values(0));
  EXPECT_FALSE(img.has_values(1));
  EXPECT_FALSE(img.named(3));
  EXPECT_EQ(img.shown_name(3), "");
  img.set_name(3, " A B");
  EXPECT_EQ(img.name(3), " A B                  ");
  EXPECT_EQ(img.shown_name(3), " A B");
  EXPECT_EQ(img.bytes().size(), file_size);
}

TEST(Image, ReadFailuresComeBackAsValues) {
  Image img;
  img.set_value(7, 7, 7);
  struct Case {
    const char* name;
    std::string bytes;
    int fail_read_after;
    size_t short_by;
    platform::Fault fault;
  } cases[] = {
      {"whole", img.bytes(), -1, 0, platform::Fault::none},
      {"short", img.bytes().substr(1), -1, 0, platform::Fault::bad_data},
      {"long", img.bytes() + "x", -1, 0, platform::Fault::bad_data},
      {"read error", img.bytes(), 0, 0, platform::Fault::sys},
      {"short read", img.bytes(), 0, 10, platform::Fault::short_read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumitest::MemFile f(c.bytes);
    f.fail_read_after = c.fail_read_after;
    f.short_by = c.short_by;
    Image got;
    platform::Status s = read_image(f, "X", got);
    EXPECT_EQ(s.fault(), c.fault) << s.message();
    if (s) {
      EXPECT_EQ(got.value(7, 7), 7);
    } else {
      EXPECT_TRUE(s.message().starts_with("X")) << s.message();
      EXPECT_EQ(got.bytes(), fresh_content());  // left as it was
    }
  }
}

// A failed look at the file's length, or a failed read, is told with the
// errno of that call, whatever errno holds afterwards.
TEST(Image, ReadWholeTellsTheFailureOfItsOwnCall) {
  platform::MemoryFs mem;
  mem.put("/t/LUMI.DAT", fresh_content());
  platform::set_fs(&mem);
  struct Case {
    const char* name;
    size_t call;  // of read_whole's calls: the look at the length, then the read
    int err;
    const char* said;
  } cases[] = {
      {"length", 1, EIO, "Xの長さが分かりません: "},
      {"length, refused", 1, EACCES, "Xの長さが分かりません: "},
      {"bytes", 2, EIO, "Xを読み込めません: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::LockedFile> f;
    ASSERT_TRUE(platform::open_locked("/t/LUMI.DAT", platform::Lock::shared, f).is_ok());
    mem.fail_call(c.call, c.err);
    errno = ENOENT;  // what an earlier, unrelated call may have left
    std::string bytes;
    platform::Status s = read_whole(*f, "X", bytes);
    EXPECT_EQ(s.fault(), platform::Fault::sys);
    EXPECT_EQ(s.err(), c.err);
    EXPECT_EQ(s.message(), lumitest::sjis(c.said) + platform::errtext(c.err));
  }
  platform::set_fs(nullptr);
}

// Who is named to the one kept out: a reader is kept out only while the
// file changes, anyone else while it is used.
TEST(Image, InUseSaysWhoHoldsTheFile) {
  using platform::Holder;
  struct Case {
    Holder who;
    bool reading;
    const char* text;
  } cases[] = {
      {Holder::lumi, false, "Fは lumi が使用中です（lumi を終えてから実行してください）"},
      {Holder::lumi_data, false, "Fは lumi-data が使用中です"},
      {Holder::unknown, false, "Fは他のプログラムが使用中です"},
      {Holder::lumi, true, "Fは lumi が書き込み中です。しばらくしてからもう一度実行してください"},
      {Holder::lumi_data, true, "Fは lumi-data が書き換え中です"},
      {Holder::unknown, true, "Fは他のプログラムが書き換え中です"},
  };
  for (const Case& c : cases) EXPECT_EQ(in_use_text("F", c.who, c.reading), lumitest::sjis(c.text));
}

}  // namespace
}  // namespace store
