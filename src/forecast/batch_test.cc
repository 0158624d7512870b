#include "forecast/batch.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "forecast/report.h"
#include "mem_file.h"
#include "support/harness.h"

namespace forecast {
namespace {

constexpr uint32_t today = 900;

// The data file the tests forecast from.
store::DataFile& data() {
  static store::DataFile file;
  return file;
}

// A file where most machines have a history, some have none, some are
// unnamed (with a history all the same), and machine 40's name is longer
// than the others'.
void attach_history() {
  std::string dat = lumitest::fresh_dat();
  std::mt19937 rng(3);
  for (int m = 0; m < store::machines; ++m) {
    if (m % 11 != 4)  // the others unnamed
      lumitest::set_name(dat, m, "MACHINE " + std::to_string(m) + (m == 40 ? " LONG NAME" : ""));
    if (m % 13 == 7) continue;  // named, never a value: no candidate
    for (uint32_t d = 0; d <= today; ++d) {
      const int r = int(rng() % 20);
      lumitest::set_value(dat, d, m, d % 7 == 3 ? 0 : r == 0 ? -1 : int16_t(120 + rng() % (5 + m)));
    }
  }
  data().attach(std::make_unique<lumitest::MemFile>(dat));
}

// Machine m's report as the viewer makes it, one machine at a time.
std::optional<std::string> alone(const History& h, const store::Names& names, int m, uint32_t i,
                                 int16_t k) {
  if (!names.named(m)) return std::nullopt;
  Search s;
  search(h.column(m), i, k, today, s);
  if (s.count <= 0) return std::nullopt;
  return report(s, names[m], static_cast<int32_t>(store::start + i + 1), h.column(m));
}

// However many threads share the work out, every machine comes once, in
// order, with the report it gets alone.
TEST(EachReport, EveryMachineInOrderWithItsOwnReportOnAnyNumberOfThreads) {
  attach_history();
  History h;
  ASSERT_TRUE(h.load_for(data(), today));
  for (int16_t k : {1, 7}) {
    const uint32_t i = today - 3;
    std::vector<std::optional<std::string>> want;
    for (int m = 0; m < store::machines; ++m) want.push_back(alone(h, data().names(), m, i, k));
    for (unsigned threads : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 13u, 66u, 200u}) {
      SCOPED_TRACE("k " + std::to_string(k) + ", threads " + std::to_string(threads));
      int next = 0;
      each_report(h, data().names(), i, k, static_cast<int32_t>(store::start + i + 1), today,
                  threads, [&](int m, const std::string* r) {
                    EXPECT_EQ(m, next++);
                    EXPECT_EQ(r != nullptr, want[m].has_value()) << "machine " << m;
                    if (r && want[m]) {
                      EXPECT_EQ(*r, *want[m]) << "machine " << m;
                    }
                    return true;
                  });
      EXPECT_EQ(next, store::machines);
    }
  }
  data().close();
}

// A take that says no ends the run there, and what one throws reaches the
// caller; the threads are done with either way.
TEST(EachReport, StopsAtTheFirstRefusalAndPassesOnWhatATakeThrows) {
  attach_history();
  History h;
  ASSERT_TRUE(h.load_for(data(), today));
  const int32_t l = static_cast<int32_t>(store::start + today + 1);
  for (unsigned threads : {1u, 4u, 9u}) {
    int last = -1;
    each_report(h, data().names(), today, 7, l, today, threads, [&](int m, const std::string*) {
      last = m;
      return m < 20;
    });
    EXPECT_EQ(last, 20);
    EXPECT_THROW(each_report(h, data().names(), today, 7, l, today, threads,
                             [&](int m, const std::string*) -> bool {
                               if (m == 30) throw std::runtime_error("stop");
                               return true;
                             }),
                 std::runtime_error);
  }
  data().close();
}

// The names are the caller's: a machine is worked out, and headed, by the
// name it is given, whatever the file's name area says.
TEST(EachReport, ReportsUnderTheNamesGiven) {
  attach_history();
  History h;
  ASSERT_TRUE(h.load_for(data(), today));
  struct Case {
    int m;
    const char* given;  // 22 bytes
    bool report;        // whether a report comes
  } cases[] = {
      {0, store::unnamed, false},            // named in the file, unnamed here
      {4, "GIVEN FOUR            ", true},   // unnamed in the file
      {5, "GIVEN FIVE            ", true},   // another name than the file's
      {7, "GIVEN SEVEN           ", false},  // named, but no history
  };
  store::Names given = data().names();
  for (const Case& c : cases) given.set(c.m, c.given);
  std::vector<std::optional<std::string>> got(store::machines);
  each_report(h, given, today, 7, static_cast<int32_t>(store::start + today + 1), today, 4,
              [&](int m, const std::string* r) {
                if (r) got[m] = *r;
                return true;
              });
  for (const Case& c : cases) {
    SCOPED_TRACE("machine " + std::to_string(c.m));
    ASSERT_EQ(got[c.m].has_value(), c.report);
    if (c.report) {
      EXPECT_EQ(got[c.m]->substr(0, 3 + 22), "\n\x81\x73" + std::string(c.given));  // 《
      EXPECT_EQ(got[c.m], alone(h, given, c.m, today, 7));
    }
  }
  EXPECT_EQ(got[40], alone(h, data().names(), 40, today, 7));  // a name left as the file's
  data().close();
}

}  // namespace
}  // namespace forecast
