// The report of the worked forecast example: pattern 310, 240, 260 over
// three days, four candidates, one reliable row.
#pragma once
#include <string>

#include "harness.h"

namespace lumitest {

/// The report's bytes for the machine named `name22` (22 bytes) and the
/// forecast day `day` ("yyyy/mm/dd").
inline std::string worked_example_report(const std::string& name22, const std::string& day) {
  const std::string eq(78, '='), dash(78, '-');
  std::string r = sjis("\n《" + name22 + "》 予想日 " + day + "\n") + eq +
                  sjis("\nＢＥＳＴ１５   3日前  2日前  1日前  予想日  信頼度\n") + eq + "\n" +
                  sjis(
                      "実戦データ 1   1/280  1/260  1/240   1/310   65.0%\n"
                      "実戦データ 2   1/300  -----  1/280   1/260    0.0%\n"
                      "実戦データ 3   1/250  1/300  -----   1/280    0.0%\n"
                      "実戦データ 4   -----  1/280  1/260   1/240    0.0%\n");
  for (int n = 5; n <= 15; ++n)
    r += sjis(n < 10 ? "実戦データ " : "実戦データ") + std::to_string(n) + "   \n";
  return r + dash + sjis("\n予想データ     1/260  1/240  1/310   1/310   65.0%\n") + eq + "\n";
}

}  // namespace lumitest
