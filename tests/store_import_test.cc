// Taking over the previous version's LUMI10.DAT on the first start, run for real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "support/harness.h"

namespace lumitest {
namespace {

// Both messages leave out the blank line that closes the start-up text, as the import message or
// an error may still follow; the tests append that "\n" themselves.
const std::string kCreate = sjis("データファイルを新規作成します\n");
const std::string kImport = sjis("旧データファイル'LUMI10.DAT'を読み込みます\n");
constexpr size_t kOldRecords = 1826 * kRecordSize;  // 241032
constexpr size_t kOldSize = kOldRecords + 66 * 22;

// Counts bytes, not characters: "ルミナ 1号" is 10 bytes in Shift-JIS and gets 12 spaces. A longer
// string would be cut to 22 bytes.
std::string padded(std::string s) {
  s.resize(22, ' ');
  return s;
}

// An old file of the full layout: values of every kind, some names.
std::string old_file() {
  std::string old(kOldSize, '\0');
  for (size_t d = 0; d < 1826; ++d)
    for (int m = 0; m < 66; ++m) {
      // The sum is unsigned, so it is cast to int before 200 is taken off; otherwise small sums
      // would wrap. Day 0, machine 0 gives -200, stored low byte first as 38 FF.
      int16_t v =
          static_cast<int16_t>(static_cast<int>((d * 7 + m * 13) % 1500) - 200);  // -200..1299
      old[d * kRecordSize + m * 2] = static_cast<char>(v & 0xFF);
      old[d * kRecordSize + m * 2 + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
  // Edge values for the last old day, machines 62 to 65. The value -1 is the bytes FF FF, the same
  // as the fill of days without data, and must come through like the others. memcpy uses the
  // host's byte order, which agrees with the loop above on a little-endian machine.
  const int16_t odd[] = {0, -1, -32768, 32767};
  for (int k = 0; k < 4; ++k) memcpy(&old[1825 * kRecordSize + (62 + k) * 2], &odd[k], 2);
  for (int m = 0; m < 66; ++m) memcpy(&old[kOldRecords + m * 22], "______________________", 22);
  memcpy(&old[kOldRecords], padded(sjis("ルミナ 1号")).data(), 22);
  memcpy(&old[kOldRecords + 2 * 22], padded("  CR 3").data(), 22);
  // Fills all 22 bytes, so a reader that expects padding or a terminator would show up here.
  memcpy(&old[kOldRecords + 65 * 22], "ABCDEFGHIJKLMNOPQRSTUV", 22);
  return old;
}

// Runs to the end of the file, so comparing it with old_names() also catches surplus bytes after
// the last name. old_names() has to stop after 66 names because a test may append bytes to the old
// file.
std::string new_names(const std::string& dat) { return dat.substr(kNamesAt); }
std::string old_names(const std::string& old) { return old.substr(kOldRecords, 66 * 22); }

TEST(Import, TheOldFileIsTakenOverWhole) {
  Sandbox sb;
  std::string old = old_file() + "trailing bytes are never read";
  sb.write("LUMI10.DAT", old);
  Result r = sb.run("6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kCreate + kImport + "\n" + kBanner + kMenu + "6\n");
  std::string dat = sb.read("LUMI.DAT");
  ASSERT_EQ(dat.size(), kDatSize);
  EXPECT_TRUE(dat.compare(0, kOldRecords, old, 0, kOldRecords) == 0);
  // The 36525 days that the old layout lacks must read as no data, which is FF in every byte.
  EXPECT_TRUE(dat.substr(kOldRecords, kNamesAt - kOldRecords) ==
              std::string(36525 * kRecordSize, '\xFF'));
  EXPECT_EQ(new_names(dat), old_names(old));
  EXPECT_EQ(sb.read("LUMI10.DAT"), old);  // only read
}

// Only whole records and whole names count. The first case has 132050 bytes: 1000 records of 132
// bytes and 50 bytes left over, which are dropped. The last case is an empty file, which is still
// found and reported, with nothing taken from it.
TEST(Import, AShortOldFileGivesTheFullLayout) {
  std::string old = old_file();
  struct Case {
    size_t len;
    size_t days, names;
  } cases[] = {
      {1000 * kRecordSize + 50, 1000, 0},   // cut inside record 1000
      {kOldRecords + 5 * 22 + 7, 1826, 5},  // cut inside name 5
      {kOldSize - 1, 1826, 65},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.write("LUMI10.DAT", old.substr(0, c.len));
    Result r = sb.run("6\n");
    char note[400];
    snprintf(note, sizeof note,
             "旧データファイル'LUMI10.DAT'は途中で終わっています（%zu バイト、正しくは 242484 "
             "バイト）\n日々のデータは 1826 日分のうち %zu 日分、登録名は 66 台分のうち %zu "
             "台分を読み込みました\n読み込めなかった日はデータなし、台は登録名なしになります\n",
             c.len, c.days, c.names);
    EXPECT_EQ(r.out, kCreate + kImport + sjis(note) + "\n" + kBanner + kMenu + "6\n") << c.len;
    std::string want = fresh_dat();
    // Starting from a fresh file, only the whole parts are laid over it, so the day or name that
    // was cut must look as if it had never been set. A count of 0 replaces nothing.
    want.replace(0, c.days * kRecordSize, old, 0, c.days * kRecordSize);
    want.replace(kNamesAt, c.names * 22, old, kOldRecords, c.names * 22);
    EXPECT_TRUE(sb.read("LUMI.DAT") == want) << c.len;
  }
}

TEST(Import, NamesAreTakenByPosition) {
  Sandbox sb;
  std::string old = old_file();
  // Copies exactly 22 bytes, so the view must hold that many. The literals below give their length
  // explicitly because a view made from a plain literal would end at the first NUL.
  auto put = [&](int m, std::string_view n) { memcpy(&old[kOldRecords + m * 22], n.data(), 22); };
  put(3, std::string_view("AB\nCD                 ", 22));
  put(4, std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
  put(5, std::string_view("X\0Y\n                  ", 22));
  put(6, std::string_view("\n\n  \0                 ", 22));
  put(7, padded("SEVEN"));
  sb.write("LUMI10.DAT", old);
  Result r = sb.run("6\n");
  EXPECT_EQ(r.out, kCreate + kImport + "\n" + kBanner + kMenu + "6\n");
  std::string dat = sb.read("LUMI.DAT");
  // Line feeds and NULs inside a name turn into spaces and the text keeps its place: "X\0Y\n"
  // becomes "X Y" and padding. Name 6 is blank once that is done, so it counts as no name.
  EXPECT_EQ(name_of(dat, 3), padded("AB CD"));
  EXPECT_EQ(name_of(dat, 4), "______________________");  // nothing but NULs: no name
  EXPECT_EQ(name_of(dat, 5), padded("X Y"));
  EXPECT_EQ(name_of(dat, 6), "______________________");
  EXPECT_EQ(name_of(dat, 7), padded("SEVEN"));
  EXPECT_EQ(name_of(dat, 65), "ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(name_of(dat, 0), old.substr(kOldRecords, 22));
}

TEST(Import, TheOldFileIsLookedForInTheCurrentDirectory) {
  Sandbox sb, elsewhere;
  std::string old = old_file();
  // Beside the program but not in the current directory: not found.
  sb.write("LUMI10.DAT", old);
  Result r = sb.run("6\n", kToday, {}, {}, elsewhere.dir);
  EXPECT_EQ(r.out, kCreate + "\n" + kBanner + kMenu + "6\n");
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
  // In the current directory, away from the program: taken.
  std::remove(sb.dat.c_str());
  // With both files gone the next run is a first start again, and the copy in the other folder is
  // the only one it can find.
  std::remove(sb.path("LUMI10.DAT").c_str());
  elsewhere.write("LUMI10.DAT", old);
  r = sb.run("6\n", kToday, {}, {}, elsewhere.dir);
  EXPECT_EQ(r.out, kCreate + kImport + "\n" + kBanner + kMenu + "6\n");
  EXPECT_EQ(new_names(sb.read("LUMI.DAT")), old_names(old));
  EXPECT_FALSE(elsewhere.exists("LUMI.DAT"));
}

TEST(Import, APresentDataFileIsNeverReplacedByTheOldOne) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, 10, 3, 123);
  sb.write("LUMI.DAT", dat);
  sb.write("LUMI10.DAT", old_file());
  // An access time before the last change, so that any read renews it.
  auto age = [&] {
    // Sets only the access time, to the start of the year 2000 in UTC; UTIME_OMIT leaves the
    // modification time alone.
    struct timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};
    return utimensat(AT_FDCWD, sb.path("LUMI10.DAT").c_str(), times, 0) == 0;
  };
  auto atime = [&] {
    struct stat st;
    stat(sb.path("LUMI10.DAT").c_str(), &st);
    return st.st_atim.tv_sec;
  };
  // A trial read shows whether this file system records reads at all; without that, an unchanged
  // access time would prove nothing. The trial renews the time itself, so it is set back before
  // the program runs.
  ASSERT_TRUE(age());
  sb.read("LUMI10.DAT");
  if (atime() == 946684800) GTEST_SKIP() << "this file system does not record reads";
  ASSERT_TRUE(age());

  Result r = sb.run("6\n");
  EXPECT_EQ(r.out, kBanner + kMenu + "6\n");
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  EXPECT_EQ(atime(), 946684800);
}

TEST(Import, AnOldFileThatCannotBeOpenedIsReported) {
  Sandbox sb;
  // A folder under the file's name makes opening fail even for root, whom permission bits would
  // not stop. The program must then go on and create an empty data file.
  std::filesystem::create_directory(sb.path("LUMI10.DAT"));
  Result r = sb.run("6\n");
  EXPECT_EQ(r.out, kCreate +
                       sjis("旧データファイル'LUMI10.DAT'を開けません: Is a directory\n"
                            "旧データは読み込まずに作成します\n") +
                       "\n" + kBanner + kMenu + "6\n");
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

}  // namespace
}  // namespace lumitest
