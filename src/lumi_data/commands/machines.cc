// lumi-data machines: what the data file holds, one line per machine.
#include <algorithm>
#include <vector>

#include "lumi_data/commands/commands.h"
#include "lumi_data/text.h"

namespace lumi_data {

namespace {

// The median of the odds, halves shown as ".5".
std::string median(std::vector<int16_t>& odds) {
  if (odds.empty()) return "-";
  size_t mid = odds.size() / 2;
  // This reorders the caller's vector. Afterwards nothing before mid is larger than odds[mid], so
  // with an even count the lower middle value is the maximum of that front part.
  std::nth_element(odds.begin(), odds.begin() + mid, odds.end());
  int hi = odds[mid];
  if (odds.size() % 2) return std::to_string(hi);
  int lo = *std::max_element(odds.begin(), odds.begin() + mid);
  // Adding as int keeps two large int16_t values from overflowing. The values 319 and 320 give
  // 639, shown as "319.5"; 318 and 320 give 638, shown as "319".
  int twice = lo + hi;
  return std::to_string(twice / 2) + (twice % 2 ? ".5" : "");
}

void machines(Context& ctx) {
  store::HeldData held;
  if (platform::Status s = ctx.open(platform::Lock::shared, held); !s) return ctx.fail(s);
  const store::Image& img = held.image;
  out("台  名前                    日数  最初        最後        中央値\n");
  std::vector<int16_t> odds;
  for (int m = 0; m < store::machines; ++m) {
    odds.clear();
    uint32_t days = 0, first = 0, last = 0;
    for (uint32_t d = 0; d < store::total; ++d) {
      int16_t v = img.value(d, m);
      if (v == store::no_entry) continue;
      // Zero and negative entries other than no_entry still count as days and move first and last;
      // only the median leaves them out.
      if (days++ == 0) first = d;
      last = d;
      if (v > 0) odds.push_back(v);
    }
    // A machine without entries is still listed if it has a name, with dashes for its dates and
    // median.
    if (days == 0 && !img.named(m)) continue;
    std::string line = rpad(std::to_string(m), 2) + "  " + pad(std::string(img.shown_name(m)), 22) +
                       "  " + rpad(std::to_string(days), 5) + "  ";
    if (days)
      line += ymd(first) + "  " + ymd(last) + "  ";
    else
      line += pad("-", 10) + "  " + pad("-", 10) + "  ";
    line += rpad(median(odds), 6);
    out(line + "\n");
  }
}

}  // namespace

void add_machines(CLI::App& app, Context& ctx) {
  CLI::App* sub = app.add_subcommand(
      "machines", "台ごとに番号、名前、値のある日数、その最初と最後の日、確率の中央値を表示します");
  sub->callback([&ctx] { machines(ctx); });
}

}  // namespace lumi_data
