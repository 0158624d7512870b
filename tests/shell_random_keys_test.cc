// Random keys against the real program. Whatever is typed, the run ends
// with status 0 or 1, the data file keeps its layout, no day after today
// gets a value, every name stays a 22-byte name, and nothing is written
// outside the program's folder.
//
// Runs are deterministic: run i of the default set uses the seed
// kBaseSeed + i, and a failure prints its seed and keys. To replay one:
//   LUMI_RANDOM_SEED=<seed> lumi_tests --gtest_filter='RandomKeys*'
// LUMI_RANDOM_RUNS=<n> changes the number of runs per shard.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace lumitest {
namespace {

constexpr uint64_t kBaseSeed = 20261220;
constexpr int kShards = 4;
constexpr int kRunsPerShard = 300;

// The dates a run may have: an ordinary day, and both ends of the file;
// and the data it finds: a player's, or one no dialog would have written.
struct When {
  const char* clock;
  uint32_t today;
  bool wild;
};
constexpr When kDates[] = {{kToday, kTodayNo, false},
                           {"1995-01-01 09:00:00", 0, false},
                           {"2099-12-31 23:00:00", 38350, false},
                           {kToday, kTodayNo, true}};

// A data file in use for some years: eight machines with values on the
// 400 days up to today (holidays and gaps among them), names of every
// kind, nothing after today. Wild: any 16-bit value on those days, and
// names holding NUL and line-feed bytes.
const std::string& fixture(const When& when) {
  static std::map<std::pair<uint32_t, bool>, std::string> made;
  auto it = made.find({when.today, when.wild});
  if (it != made.end()) return it->second;
  std::string dat = fresh_dat();
  std::mt19937 rng(when.today);
  uint32_t first = when.today >= 399 ? when.today - 399 : 0;
  for (uint32_t d = first; d <= when.today; ++d)
    for (int m = 0; m < 8; ++m) {
      uint32_t r = rng() % 100;
      int16_t v = static_cast<int16_t>(r < 5 ? 0 : r < 10 ? -1 : 50 + rng() % 900);
      if (when.wild) v = static_cast<int16_t>(r < 10 ? (r < 5 ? -32768 : 32767) : rng());
      set_value(dat, d, m, v);
    }
  set_name(dat, 0, "HANAHANA");
  set_name(dat, 1, sjis("ＣＲ海物語３Ｒ"));
  set_name(dat, 2, "ABCDEFGHIJKLMNOPQRSTUV");
  set_name(dat, 5, sjis("①～※ｶﾀｶﾅ"));
  if (when.wild) {
    set_name(dat, 3, std::string("NUL\0IN\nIT", 10));
    set_name(dat, 4, std::string(22, '\0'));
    set_name(dat, 6, std::string("\x82", 1) + std::string(21, '\n'));  // half a character
  }
  return made.emplace(std::make_pair(when.today, when.wild), dat).first->second;
}

// Keys biased toward answers the dialogs understand, with noise between.
class Keys {
 public:
  explicit Keys(uint64_t seed) : rng_(seed) {}

  std::string make() {
    std::string k;
    int parts = pick(2, 12);
    for (int p = 0; p < parts; ++p) k += chance(75) ? flow() : noise();
    return k;  // the end of input then ends the program as ESC does
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  template <size_t N>
  const char* one_of(const char* const (&v)[N]) {
    return v[pick(0, N - 1)];
  }

  std::string machine() {
    static const char* const odd[] = {"66", "-1", "99", "", "a", "00", "65", "0"};
    return (chance(80) ? std::to_string(chance(70) ? pick(0, 7) : pick(0, 65)) : one_of(odd)) +
           "\n";
  }
  std::string odds() {
    static const char* const odd[] = {"0",  "-1",  "+",    "-",    "*", "**",
                                      "--", "abc", "9999", "-999", "",  "1"};
    return (chance(60) ? std::to_string(pick(1, 999)) : one_of(odd)) + "\n";
  }
  std::string date() {
    static const char* const days[] = {"19950101", "20991231", "20261220", "20261221", "20261222",
                                       "00000000", "20000231", "19941231", "21000101", "2026",
                                       "9999999",  "abcdefgh", "",         "0"};
    if (chance(30)) {
      std::string d;
      for (int i = 0; i < 8; ++i) d += static_cast<char>('0' + pick(0, 9));
      return d + "\n";
    }
    // Erase some of the proposed date first, or keep it with a bare Enter.
    return std::string(pick(0, 9) == 0 ? 8 : pick(0, 2), '\b') + one_of(days) + "\n";
  }
  std::string word() {
    static const char* const words[] = {
        "NAME",
        "A",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD",
        "two words",
        "\xe6\xb5\xb7\xe7\x89\xa9\xe8\xaa\x9e",  // UTF-8 Japanese
        "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\xef\xbc\xa4\xef\xbc"
        "\xa5\xef\xbc\xa6\xef\xbc\xa7\xef\xbc\xa8\xef\xbc\xa9\xef"
        "\xbc\xaa\xef\xbc\xab\xef\xbc\xac",  // 12 full-width letters
        "\xff\xfe\x80",                      // not UTF-8
        "ctl\x01x",
        "______________________",
        "   ",
        ""};
    return std::string(one_of(words)) + "\n";
  }

  std::string flow() {
    switch (pick(0, 5)) {
      case 0: {  // data entry: values, skips, date changes, ends
        std::string k = "3\n" + machine();
        for (int n = pick(1, 12); n > 0; --n) k += chance(15) ? "-\n" + date() : odds();
        return k + (chance(50) ? "*\n" : "") + (chance(50) ? "\n" : "");
      }
      case 1:  // naming: the machine, then the name as a line
        return "2\n" + machine() + word() + (chance(50) ? "\n" : "");
      case 2:  // initialisation
        return "1\n" + machine() + (chance(70) ? "\n" : "");
      case 3: {  // browser: pages, machines, printer and file
        std::string k = "4\n" + machine();
        for (int n = pick(1, 8); n > 0; --n) k += std::to_string(pick(1, 8)) + "\n";
        return k + (chance(50) ? "\n" : "");
      }
      case 4: {  // forecast of one machine or of all, then the viewer
        std::string k = "5\n" + (chance(20) ? std::string("66\n") : machine());
        k += chance(50) ? "\n" : date();
        k += std::to_string(pick(0, 9)) + "\n";
        k += std::to_string(pick(0, 4)) + "\n";  // output choice of an all-machines run
        for (int n = pick(0, 5); n > 0; --n) k += std::to_string(pick(1, 6)) + "\n";
        return k + (chance(50) ? "\n" : "");
      }
      default:  // back and forth in the menu
        return std::to_string(pick(1, 7)) + "\n" + (chance(50) ? "\n" : "");
    }
  }

  std::string noise() {
    std::string k;
    for (int n = pick(1, 6); n > 0; --n) {
      int r = pick(0, 99);
      if (r < 25)
        k += "\n";
      else if (r < 40)
        k += chance(50) ? '\b' : '\x7f';
      else if (r < 42)
        k += '\x1b';
      else if (r < 70)
        k += static_cast<char>(pick(0, 255));
      else
        k += odds();
    }
    return k;
  }

  std::mt19937_64 rng_;
};

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") v.push_back(n);
    }
    closedir(d);
  }
  return v;
}

// What the program may leave in its folder: itself and its renderer, the
// data file, the machine report files, the all-machines report file and
// the folder of safety copies.
bool expected_in_folder(const std::string& n) {
  if (n == "lumi" || n == "lumi-print" || n == "LUMI.DAT" || n == "LUMI.ALL" || n == "backup")
    return true;
  return n.size() == 8 && n.starts_with("LUMI.") && isdigit(n[5]) && isdigit(n[6]) &&
         isdigit(n[7]) && std::stoi(n.substr(5)) < 66;
}

std::string printable(const std::string& keys) {
  std::string s;
  for (unsigned char c : keys) {
    if (c == '\n')
      s += "\\n";
    else if (c >= 32 && c < 127 && c != '\\')
      s += static_cast<char>(c);
    else
      s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
  }
  return s;
}

class RandomKeys : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Folders beside the program's, each of which must stay empty.
    home = sb.dir + ".home";
    cwd = sb.dir + ".cwd";
    bin = sb.dir + ".bin";
    for (const std::string& d : {home, cwd, bin}) mkdir(d.c_str(), 0755);
    // A printer that takes the report and says nothing.
    sb.write(bin + "/lp", "#!/bin/sh\ncat >/dev/null\n");
    chmod((bin + "/lp").c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string& d : {home, cwd, bin}) std::filesystem::remove_all(d);
  }

  // One run from `seed`; false when it broke one of the rules.
  bool run(uint64_t seed) {
    Keys gen(seed);
    const When& when = kDates[seed / 7 % std::size(kDates)];
    std::string keys = gen.make();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", date " + when.clock +
                 (when.wild ? ", wild data" : "") + ", keys \"" + printable(keys) + "\"");
    const std::string& before = fixture(when);
    sb.write("LUMI.DAT", before);
    Result r = sb.run(keys, when.clock, {},
                      {"HOME=" + home, "TMPDIR=" + home, "PATH=" + bin + ":/usr/bin:/bin"}, cwd);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    const std::string after = sb.read("LUMI.DAT");
    EXPECT_EQ(after.size(), kDatSize);
    if (after.size() == kDatSize) {
      const size_t tail = size_t{when.today + 1} * kRecordSize;
      EXPECT_TRUE(after.compare(tail, kNamesAt - tail, before, tail, kNamesAt - tail) == 0)
          << "a day after today changed";
      // A name the program wrote holds no NUL or line feed.
      for (int m = 0; m < 66; ++m) {
        std::string n = name_of(after, m);
        if (n == name_of(before, m)) continue;
        EXPECT_EQ(n.find_first_of(std::string("\0\n", 2)), std::string::npos) << "name " << m;
      }
    }
    EXPECT_TRUE(entries(home).empty()) << "written into HOME: " << entries(home)[0];
    EXPECT_TRUE(entries(cwd).empty()) << "written into the working folder: " << entries(cwd)[0];
    for (const std::string& n : entries(sb.dir)) EXPECT_TRUE(expected_in_folder(n)) << n;
    return !::testing::Test::HasFailure();
  }

  // In memory where the system offers it: the runs sync the data file
  // thousands of times, which a disk need not see.
  static std::string base() { return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp"; }
  Sandbox sb{base()};
  std::string home, cwd, bin;
};

TEST_P(RandomKeys, NothingTypedHarmsTheData) {
  if (const char* s = getenv("LUMI_RANDOM_SEED")) {
    if (GetParam() == 0) run(std::strtoull(s, nullptr, 10));
    return;
  }
  int runs = kRunsPerShard;
  if (const char* n = getenv("LUMI_RANDOM_RUNS")) runs = atoi(n);
  for (int i = 0; i < runs; ++i)
    if (!run(kBaseSeed + static_cast<uint64_t>(i) * kShards + GetParam())) break;
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomKeys, ::testing::Range(0, kShards));

}  // namespace
}  // namespace lumitest
