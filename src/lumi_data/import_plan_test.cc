#include "lumi_data/import_plan.h"

#include <gtest/gtest.h>

namespace lumi_data {
namespace {

TEST(ImportValues, OddsCells) {
  struct Case {
    const char* cell;
    std::optional<int> value;
  } cases[] = {
      {"", {}},        {"  ", {}},     {"250", 250}, {" 250 ", 250}, {"1/250", 250},
      {"holiday", 0},  {"Holiday", 0}, {"0", 0},     {"1", 1},       {"32767", 32767},
      {"32768", -1},   {"1/0", -1},    {"-1", -1},   {"-5", -1},     {"2.5", -1},
      {"1/", -1},      {"１２３", -1}, {"250x", -1}, {"1/1/2", -1},  {"0250", 250},
      {"9999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(odds_value(c.cell), c.value) << c.cell;
}

TEST(ImportValues, SpinsOverHitsRoundHalvesUp) {
  struct Case {
    const char *spins, *hits;
    int odds;
  } cases[] = {
      {"301", "2", 151},  {"299", "2", 150},
      {"1", "2", 1},      {"1", "3", -1},
      {"450", "3", 150},  {"451", "3", 150},
      {"452", "3", 151},  {"65533", "2", 32767},
      {"65535", "2", -1}, {"100", "0", -1},
      {"0", "4", -1},     {"x", "1", -1},
      {"", "1", -1},      {"999999999999", "999999999", 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spins_hits_value(c.spins, c.hits), c.odds) << c.spins << "/" << c.hits;
}

}  // namespace
}  // namespace lumi_data
