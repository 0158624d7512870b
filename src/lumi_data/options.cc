/*
 * Binds the day and machine options to plain strings and turns them into numbers only when asked.
 * The validators run the same parsers that first(), last() and set() call later, so those can
 * dereference the result without testing it again. A Selection must therefore be filled through
 * add_to() and stay alive until parsing ends, since the options write into its members.
 */
#include "lumi_data/options.h"

#include <algorithm>

#include "platform/encoding.h"
#include "store/calendar.h"

namespace lumi_data {

CLI::Validator date_validator() {
  // An empty string means the text is accepted; any other string is the error shown to the user.
  return CLI::Validator(
      [](std::string& s) -> std::string {
        std::optional<int32_t> d = parse_date(s);
        if (!d)
          return "日付ではありません（YYYY-MM-DD、YYYY/MM/DD、YYYYMMDD）: " +
                 platform::console_to_cp932_lossy(s);
        // The data file holds no other days; a day number outside it would
        // wrap around to the file's first or last day.
        if (*d < 0 || *d >= static_cast<int32_t>(store::total))
          return "日付は 1995-01-01 から 2099-12-31 までです: " + s;
        return "";
      },
      "");
}

CLI::Validator machines_validator() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        return parse_machines(s) ? ""
                                 : "台の番号（0〜65）の並びではありません（例 1,3,10-12）: " +
                                       platform::console_to_cp932_lossy(s);
      },
      "");
}

void add_outlook_period(CLI::App* sub, int& k) {
  sub->add_option("--k", k, "見通し期間、パターンにする日数（1〜7、既定: 7）")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            std::optional<int64_t> n = parse_number(s, 1);
            return n && *n >= 1 && *n <= 7 ? "" : "見通し期間は 1 から 7 までです: " + s;
          },
          "1..7"))
      ->type_name("K");
}

void Selection::add_to(CLI::App* sub, const std::string& from_default,
                       const std::string& to_default) {
  sub->add_option("--from", from, "この日から（既定: " + from_default + "）")
      ->check(date_validator())
      ->type_name("DATE");
  sub->add_option("--to", to, "この日まで（既定: " + to_default + "）")
      ->check(date_validator())
      ->type_name("DATE");
  sub->add_option("--machines", machines, "この台だけ（例 1,3,10-12。既定: 全台）")
      ->check(machines_validator())
      ->type_name("LIST");
  // Checked once both are read, so the order they are typed in is free.
  sub->parse_complete_callback([this] {
    // Both texts have passed date_validator() by now, so neither dereference meets an empty
    // optional. Equal days pass and give a range of one day.
    if (!from.empty() && !to.empty() && *parse_date(from) > *parse_date(to))
      throw CLI::ValidationError("--from の日 " + from + " が --to の日 " + to + " より後です");
  });
}

int32_t Selection::first(int32_t fallback) const {
  int32_t d = from.empty() ? fallback : *parse_date(from);
  // Only the fallback can need this, as a typed date was checked: -3 becomes 0.
  return std::max(d, 0);
}

int32_t Selection::last(int32_t fallback) const {
  int32_t d = to.empty() ? fallback : *parse_date(to);
  // Only the upper end is held here; a negative fallback comes back unchanged.
  return std::min(d, static_cast<int32_t>(store::total) - 1);
}

MachineSet Selection::set() const {
  if (machines.empty()) return MachineSet().set();
  return *parse_machines(machines);
}

}  // namespace lumi_data
