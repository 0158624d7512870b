/*
 * Checks parse_date and parse_machines against tables of accepted and refused spellings. For dates
 * the expected value is the day number, with nullopt for a refusal, so form and calendar
 * arithmetic are tested together.
 */
#include "lumi_data/dates.h"

#include <gtest/gtest.h>

namespace lumi_data {
namespace {

// 1995-01-01 is day 0. 2000-02-29 is 1885: five years with one leap day make 1826, and 59 days
// follow.
TEST(ParseDate, FormsAndRealDates) {
  struct Case {
    const char* text;
    std::optional<int32_t> day;
  } cases[] = {
      {"1995-01-01", 0},     {"1995/01/01", 0},     {"19950101", 0},       {"2000-02-29", 1885},
      {"2000/2/29", 1885},   {"2026-12-20", 11676}, {"2026/12/20", 11676}, {"20261220", 11676},
      {"2099-12-31", 38350}, {"1994-12-31", -1},    {"2100-01-01", 38351}, {"2004-2-9", 3326},
      {"2001-02-29", {}},    {"2026-13-01", {}},    {"2026-00-10", {}},    {"2026-04-31", {}},
      {"2026-12-00", {}},    {"2026-12-20x", {}},   {"2026-12/20", {}},    {"2026--12-20", {}},
      {"2026-123-1", {}},    {"202612201", {}},     {"2026122", {}},       {"", {}},
      {"+2026-12-20", {}},   {" 2026-12-20", {}},   {"2026-12-2 ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_date(c.text), c.day) << c.text;
}

TEST(ParseMachines, ListsAndRanges) {
  std::optional<MachineSet> s = parse_machines("0,3,10-12,65");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count(), 6u);
  EXPECT_TRUE(s->test(0) && s->test(3) && s->test(10) && s->test(11) && s->test(12) && s->test(65));
  EXPECT_EQ(parse_machines("0-65")->count(), 66u);
  // Each is refused by a different slip: an empty item, a number past 65, a reversed range, or a
  // third digit. "1--2" splits at its first dash, leaving "-2", which is no number.
  for (const char* bad : {"", "66", "1,", ",1", "3-1", "a", "1-", "-1", "1--2", "100"})
    EXPECT_FALSE(parse_machines(bad)) << bad;
}

}  // namespace
}  // namespace lumi_data
