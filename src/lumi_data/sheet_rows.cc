/*
 * Collects a sheet's cells into rows of equal width under limits on cells and text, and writes
 * cell values as the text an import reads or a message shows. A reader calls row, then cell for
 * that row, and finish once at the end; a false return carries the reason in `why`. Those reasons
 * begin with a particle, so the caller puts the name of the thing in front.
 */
#include "lumi_data/sheet_rows.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/charset.h"

namespace lumi_data {

namespace {

std::string too_big(const char* what, size_t limit) {
  return std::string("の") + what + "が多すぎます（" + std::to_string(limit) + " まで）";
}

// The civil date of days since 1970-01-01 (Howard Hinnant's algorithm).
void civil(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 1 March of year 0, so that a leap day ends its year; an era is 400 years, or
  // 146097 days. Day 0 gives era 4, year 369 and day 306 of it, which is 1970-01-01 once January
  // moves to the next year.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

bool RowCollector::row(size_t line, std::string& why) {
  // A row that received no cell is dropped when the next one opens; the others keep their own line
  // numbers, so gaps do not shift them.
  if (open_row_ && out_.rows.back().fields.empty()) out_.rows.pop_back();
  out_.rows.push_back({line, {}});
  open_row_ = true;
  line_ = line;
  if (out_.rows.size() > limits_.cells) {
    why = too_big("行", limits_.cells);
    return false;
  }
  return true;
}

bool RowCollector::cell(size_t col, std::string text, std::string& why) {
  if (text.empty() || !open_row_) return true;  // an empty cell is what a gap holds anyway
  std::vector<std::string>& fields = out_.rows.back().fields;
  if (col >= fields.size()) {
    // Gaps count too: with two fields held, a cell at column 4 adds three. The limit is checked
    // before the resize, so a far column is refused before room is made for it.
    cells_ += col + 1 - fields.size();
    text_ += text.size();
    if (cells_ > limits_.cells) {
      why = too_big("セル", limits_.cells);
      return false;
    }
    if (text_ > limits_.text_bytes) {
      why = too_big("文字（バイト）", limits_.text_bytes);
      return false;
    }
    fields.resize(col + 1);
  }
  width_ = std::max(width_, fields.size());
  fields[col] = std::move(text);
  return true;
}

void RowCollector::problem(size_t line, std::string why_sjis) {
  // Past the limit only a flag is kept, and finish then refuses the sheet.
  if (out_.cells.size() < kMaxProblems)
    out_.cells.push_back({line, std::move(why_sjis)});
  else
    too_many_problems_ = true;
}

bool RowCollector::finish(std::string& why) {
  if (open_row_ && out_.rows.back().fields.empty()) out_.rows.pop_back();
  open_row_ = false;
  if (too_many_problems_) {
    why = "の取り込めないセル（真偽値、エラー値など）が " + std::to_string(kMaxProblems) +
          " 個を超えます";
    return false;
  }
  // Padding can take more cells than were counted so far, so the full rectangle is checked.
  // Dividing avoids an overflowing product: with a limit of 100 and width 30, three rows pass and
  // four do not.
  if (width_ && out_.rows.size() > limits_.cells / width_) {
    why = too_big("セル", limits_.cells);
    return false;
  }
  for (CsvRow& r : out_.rows) r.fields.resize(width_);
  return true;
}

std::string column_name(size_t col) {
  std::string name;
  // Letters count from 1 with no zero digit, hence the n - 1: column 25 is Z and column 26 is AA.
  for (size_t n = col + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

std::string shown_text(std::string_view cell) {
  std::string s;
  for (size_t i = 0; i < cell.size() && s.size() < 40;) {
    auto c = static_cast<unsigned char>(cell[i]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::string one;
    // A control character, or one Shift-JIS lacks, becomes a single "?" for the whole character,
    // not one per byte.
    if (c < 0x20 || c == 0x7F || !platform::utf8_to_cp932(cell.substr(i, len), one)) one = "?";
    s += one;
    i += len;
  }
  return "'" + s + (s.size() >= 40 ? "…'" : "'");
}

std::string ascii(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return "'" + out + "'";
}

std::string number_text(double x) {
  char buf[400];
  std::to_chars_result r;
  // The bound keeps the cast within int64_t and writes 15010.0 as "15010"; other values are
  // written without an exponent, which the buffer has room for.
  if (x == std::floor(x) && std::fabs(x) < 1e15)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));
  else
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// Serial 46113 gives "2026-04-01" and 46113.5 gives "2026-04-01 12:00:00". The negated range test
// also sends a NaN to number_text.
std::string date_text(double serial) {
  // 61 is 1900-03-01; before it the spreadsheets count a 29 February 1900.
  if (!(serial >= 61 && serial < 2958466)) return number_text(serial);
  auto days = static_cast<int64_t>(std::floor(serial));
  auto secs = static_cast<int64_t>(std::llround((serial - static_cast<double>(days)) * 86400));
  // Rounding can reach a full day: 46112.999999 becomes midnight of the next date instead of
  // 24:00:00.
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  int64_t y;
  unsigned m, d;
  // 25569 is the serial of 1970-01-01, where civil starts counting.
  civil(days - 25569, y, m, d);
  char buf[64];
  if (secs == 0)
    snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  else
    snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m,
             d, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
             static_cast<long long>(secs % 60));
  return buf;
}

std::string iso_date_text(std::string_view iso) {
  if (iso.size() <= 10) return std::string(iso);
  std::string_view time = iso.substr(11);
  // A midnight followed only by zeros, a fraction or Z says nothing beyond the date, so it is
  // dropped.
  if (time.starts_with("00:00:00") && time.find_first_not_of("0:.Z", 8) == std::string_view::npos)
    return std::string(iso.substr(0, 10));
  // Fractions and zone marks are cut off and the separator becomes a blank: "2026-04-01T12:30:00Z"
  // gives "2026-04-01 12:30:00".
  std::string s(iso.substr(0, 19));
  s[10] = ' ';
  return s;
}

}  // namespace lumi_data
