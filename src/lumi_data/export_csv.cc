#include "lumi_data/export_csv.h"

#include "lumi_data/csv_out.h"
#include "lumi_data/text.h"

namespace lumi_data {

std::string odds_cell(int16_t v) { return v == store::holiday ? "holiday" : std::to_string(v); }

std::string export_long(const store::Image& img, const ExportRange& r) {
  std::string names[store::machines];
  for (int m = 0; m < store::machines; ++m) append_field(names[m], img.shown_name(m));
  std::string out = "date,machine,name,odds";
  out += kCrlf;
  for (int32_t d = r.first; d <= r.last; ++d) {
    std::string day;
    for (int m = 0; m < store::machines; ++m) {
      int16_t v = img.value(d, m);
      if (v == store::no_entry || !r.machines.test(m)) continue;
      if (day.empty()) day = ymd(d) + ",";
      out += day;
      out += std::to_string(m);
      out += ',';
      out += names[m];
      out += ',';
      out += odds_cell(v);
      out += kCrlf;
    }
  }
  return out;
}

std::string export_wide(const store::Image& img, const ExportRange& r) {
  std::string out = "date";
  for (int m = 0; m < store::machines; ++m)
    if (r.machines.test(m)) out += "," + std::to_string(m);
  out += kCrlf;
  auto any = [&](int32_t d) {
    for (int m = 0; m < store::machines; ++m)
      if (r.machines.test(m) && img.value(d, m) != store::no_entry) return true;
    return false;
  };
  int32_t first = r.first, last = r.last;
  while (first <= last && !any(first)) ++first;
  while (last >= first && !any(last)) --last;
  for (int32_t d = first; d <= last; ++d) {
    out += ymd(d);
    for (int m = 0; m < store::machines; ++m) {
      if (!r.machines.test(m)) continue;
      out += ',';
      int16_t v = img.value(d, m);
      if (v != store::no_entry) out += odds_cell(v);
    }
    out += kCrlf;
  }
  return out;
}

}  // namespace lumi_data
