// Random keys for the whole program, shared by the in-process runs and the
// runs of the real program: the same seed gives the same date, data file
// and keys in both, so a failure of either replays in the other.
//
// Run i of the default set uses the seed kBaseSeed + i.
#pragma once
#include <dirent.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"

namespace lumitest {

inline constexpr uint64_t kBaseSeed = 20261220;

/// Runs shard `shard` of `shards`: the seeds kBaseSeed + i x shards +
/// shard for i below `runs` (LUMI_RANDOM_RUNS when set), until `run` says
/// one failed; or, with LUMI_RANDOM_SEED set, that one seed alone, in
/// shard 0.
template <typename Run>
void run_shard(int shard, int shards, int runs, Run run) {
  if (const char* s = getenv("LUMI_RANDOM_SEED")) {
    if (shard == 0) run(std::strtoull(s, nullptr, 10));
    return;
  }
  if (const char* n = getenv("LUMI_RANDOM_RUNS")) runs = atoi(n);
  for (int i = 0; i < runs; ++i)
    if (!run(kBaseSeed + static_cast<uint64_t>(i) * shards + shard)) break;
}

// The dates a run may have: an ordinary day, and both ends of the file;
// and the data it finds: a player's, or one no dialog would have written.
struct When {
  const char* clock;
  uint32_t today;
  bool wild;
};
inline constexpr When kDates[] = {{kToday, kTodayNo, false},
                                  {"1995-01-01 09:00:00", 0, false},
                                  {"2099-12-31 23:00:00", 38350, false},
                                  {kToday, kTodayNo, true}};

// A data file in use for some years: eight machines with values on the
// 400 days up to today (holidays and gaps among them), names of every
// kind, nothing after today. Wild: any 16-bit value on those days, and
// names holding NUL and line-feed bytes.
inline const std::string& fixture(const When& when) {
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

inline std::vector<std::string> entries(const std::string& dir) {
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
inline bool expected_in_folder(const std::string& n) {
  if (n == "lumi" || n == "lumi-print" || n == "LUMI.DAT" || n == "LUMI.ALL" || n == "backup")
    return true;
  return n.size() == 8 && n.starts_with("LUMI.") && isdigit(n[5]) && isdigit(n[6]) &&
         isdigit(n[7]) && std::stoi(n.substr(5)) < 66;
}

inline std::string printable(const std::string& keys) {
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

// The date, data and keys of the run from `seed`.
struct RandomRun {
  const When& when;
  std::string keys;
};
inline RandomRun random_run(uint64_t seed) {
  Keys gen(seed);
  return {kDates[seed / 7 % std::size(kDates)], gen.make()};
}

// Whether the run from `seed` starts the program with "/L".
inline bool page_feed(uint64_t seed) { return seed / 3 % 4 == 1; }

// A run as a failure tells it.
inline std::string described(uint64_t seed, const RandomRun& r) {
  return "seed " + std::to_string(seed) + ", date " + r.when.clock +
         (r.when.wild ? ", wild data" : "") + (page_feed(seed) ? ", /L" : "") + ", keys \"" +
         printable(r.keys) + "\"";
}

}  // namespace lumitest
