/*
 * Walks the raw bytes of a data file and gathers what is out of place in an Inspection. The values
 * are read first, day by day and machine by machine, then the name table; both walks stop where
 * the bytes end, so a file cut short can still be looked through.
 */
#include "lumi_data/inspect.h"

#include <algorithm>

#include "lumi_data/export_csv.h"
#include "lumi_data/text.h"
#include "platform/charset.h"
#include "store/datafile.h"

namespace lumi_data {

namespace {

constexpr size_t kListed = 20;

// Little-endian, low byte first: FF FF gives -1. The caller must make sure that o + 1 lies within
// the bytes.
int16_t value_at(std::string_view b, size_t o) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[o]) |
                              static_cast<unsigned char>(b[o + 1]) << 8);
}

// Why a stored name is not one lumi could show, or empty.
std::string name_fault(std::string_view n) {
  // Testing single bytes is enough, since no second byte of a Shift-JIS pair is below 0x40 or
  // equal to 0x7F.
  for (char c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "制御文字があります";
  std::string u;
  if (!platform::cp932_to_utf8(n, u)) return "Shift-JIS として正しくありません";
  return "";
}

}  // namespace

void Findings::add(std::string s) {
  // With 25 findings, 20 are kept and text() ends with the other 5 as a number.
  if (items.size() < kListed) items.push_back(std::move(s));
  ++count;
}

std::string Findings::text() const {
  if (!count) return "";
  std::string t = title + "（" + std::to_string(count) + " 件）:\n";
  for (const std::string& s : items) t += "  " + s + "\n";
  if (count > items.size()) t += "  ほか " + std::to_string(count - items.size()) + " 件\n";
  return t;
}

std::string Inspection::text() const { return low.text() + late.text() + names.text(); }

Inspection inspect(std::string_view b, int32_t today) {
  Inspection r;
  r.wrong_length = b.size() != store::file_size;
  // Only whole records count, and bytes past the last possible day are not taken for values.
  const uint32_t days =
      static_cast<uint32_t>(std::min<size_t>(b.size() / store::record_size, store::total));
  for (uint32_t d = 0; d < days; ++d)
    for (int m = 0; m < store::machines; ++m) {
      int16_t v = value_at(b, size_t{d} * store::record_size + 2 * m);
      // A value can land in both lists: -5 on a day after today is low and late. A holiday (0)
      // after today is late too; only -1 may stand there.
      if (v < store::no_entry) r.low.add(ymd(d) + " 台 " + std::to_string(m) + ": " + odds_cell(v));
      if (v != store::no_entry && static_cast<int32_t>(d) > today)
        r.late.add(ymd(d) + " 台 " + std::to_string(m) + ": " + odds_cell(v));
    }
  for (int m = 0; m < store::machines; ++m) {
    size_t o = store::names_offset + size_t{store::name_len} * m;
    if (o + store::name_len > b.size()) break;
    std::string why = name_fault(b.substr(o, store::name_len));
    if (!why.empty()) r.names.add("台 " + std::to_string(m) + ": " + why);
  }
  return r;
}

}  // namespace lumi_data
