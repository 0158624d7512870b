#include "store/leftovers.h"

#include <gtest/gtest.h>

#include <string_view>

namespace store {
namespace {

// Only a report file's name, ".tmp-" and exactly what mkstemp puts for
// "XXXXXX" is the temporary of a replaced report.
TEST(ReportLeftovers, NamesThatAreAndAreNot) {
  struct Case {
    const char* program;
    std::string_view name;
    bool leftover;
  } cases[] = {
      {"/home/p/lumi", "LUMI.005.tmp-a1B2c3", true},
      {"/home/p/lumi", "LUMI.000.tmp-XXXXXX", true},
      {"/home/p/lumi", "LUMI.065.tmp-000000", true},
      {"/home/p/lumi", "LUMI.ALL.tmp-Zz9yY8", true},
      {"/opt/x/prog.bin", "PROG.012.tmp-abcdef", true},  // named after the program
      {"lumi", "LUMI.ALL.tmp-abcdef", true},             // a program named without a folder
      {"/home/p/lumi", "LUMI.005.tmp-ABC", false},       // too short
      {"/home/p/lumi", "LUMI.005.tmp-abcde", false},
      {"/home/p/lumi", "LUMI.005.tmp-ABCDEFG", false},  // too long
      {"/home/p/lumi", "LUMI.005.tmp-", false},
      {"/home/p/lumi", "LUMI.005", false},
      {"/home/p/lumi", "LUMI.005.tmp-ab-de_", false},  // not letters and digits
      {"/home/p/lumi", "LUMI.005.tmp-abc de", false},
      {"/home/p/lumi", "LUMI.005.tmp-abcd\xE9", false},
      {"/home/p/lumi", std::string_view("LUMI.005.tmp-abcde\0", 19), false},
      {"/home/p/lumi", "LUMI.066.tmp-abcdef", false},  // no machine 66
      {"/home/p/lumi", "LUMI.5.tmp-abcdef", false},
      {"/home/p/lumi", "LUMI.DAT.tmp-abcdef", false},  // the data file is no report
      {"/home/p/lumi", "LUMI.005.new-abcdef", false},
      {"/home/p/lumi", "LUMI.005.TMP-abcdef", false},
      {"/home/p/lumi", "LUMI.005tmp-abcdef", false},
      {"/home/p/lumi", "lumi.005.tmp-abcdef", false},
      {"/home/p/lumi", "xLUMI.005.tmp-abcdef", false},
      {"/home/p/lumi", "LUMI.005.tmp-abcdef.tmp-abcdef", false},
      {"/home/p/lumi", "/home/p/LUMI.005.tmp-abcdef", false},  // a name, not a path
      {"/opt/x/prog.bin", "LUMI.005.tmp-abcdef", false},       // another program's
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_report_leftover(ProgramFiles(c.program), c.name), c.leftover)
        << c.program << ": " << c.name;
}

}  // namespace
}  // namespace store
