#include "lumi_data/import_plan.h"

#include <algorithm>
#include <map>

#include "lumi_data/csv_in.h"
#include "lumi_data/dates.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/text.h"
#include "platform/charset.h"

namespace lumi_data {

namespace {

constexpr int kMaxOdds = 32767;

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

enum class Column { date, machine, name, odds, spins, hits, wide };

struct Layout {
  bool wide = false;
  int date = -1, machine = -1, name = -1, odds = -1, spins = -1, hits = -1;
  std::vector<int> wide_machine;  // per column: the machine, or -1
};

class Reader {
 public:
  Reader(Encoding enc, int32_t today, ImportRequest& req)
      : enc_(enc), today_(today), req_(req), cell_line_(size_t{store::total} * store::machines) {
    std::fill(std::begin(name_index_), std::end(name_index_), -1);
  }

  void problem(size_t line, std::string why) { req_.problems.push_back({line, std::move(why)}); }

  // A cell as it may be shown in a message: Shift-JIS, no control
  // bytes, not too long.
  std::string shown(std::string_view cell) const {
    std::string s;
    if (enc_ == Encoding::cp932) {
      s = cell;
    } else if (!platform::utf8_to_cp932(cell, s)) {
      // Character by character, '?' for those Shift-JIS has not.
      s.clear();
      for (size_t i = 0; i < cell.size();) {
        unsigned char c = cell[i];
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::string one;
        s += platform::utf8_to_cp932(cell.substr(i, len), one) ? one : "?";
        i += len;
      }
    }
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < 40; ++i) {
      unsigned char c = s[i];
      if (c < 0x20 || c == 0x7F) {
        out += '?';
      } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < s.size()) {
        out += s.substr(i++, 2);
      } else {
        out += static_cast<char>(c);
      }
    }
    if (out.size() < s.size()) out += "…";
    return "'" + out + "'";
  }

  bool header(const CsvRow& row, Layout& l) {
    std::map<std::string, int> seen;
    bool ok = true;
    for (size_t i = 0; i < row.fields.size(); ++i) {
      std::string n = lower(trim(row.fields[i]));
      if (seen.count(n)) {
        problem(row.line, "列" + shown(row.fields[i]) + "が二つあります");
        ok = false;
      }
      seen[n] = static_cast<int>(i);
    }
    if (!ok) return false;
    auto at = [&](const char* n) { return seen.count(n) ? seen[n] : -1; };
    l.date = at("date");
    l.machine = at("machine");
    l.name = at("name");
    l.odds = at("odds");
    l.spins = at("spins");
    l.hits = at("hits");
    l.wide = l.machine < 0 && l.name < 0 && l.odds < 0 && l.spins < 0 && l.hits < 0;
    l.wide_machine.assign(row.fields.size(), -1);
    for (size_t i = 0; i < row.fields.size(); ++i) {
      std::string_view n = trim(row.fields[i]);
      std::string ln = lower(n);
      if (ln == "date" || (!l.wide && (ln == "machine" || ln == "name" || ln == "odds" ||
                                       ln == "spins" || ln == "hits")))
        continue;
      std::optional<int64_t> m = parse_number(n, 2);
      if (l.wide && m && *m < store::machines) {
        for (size_t k = 0; k < i; ++k)
          if (l.wide_machine[k] == *m) {
            problem(row.line, "台 " + std::to_string(*m) + " の列が二つあります");
            ok = false;
          }
        l.wide_machine[i] = static_cast<int>(*m);
        continue;
      }
      problem(row.line, "知らない列" + shown(row.fields[i]) +
                            "があります（使える列: date, machine, name, odds, spins, hits、または "
                            "date と台の番号 0〜65）");
      ok = false;
    }
    if (!ok) return false;
    if (l.date < 0) {
      problem(row.line, "列 date がありません");
      return false;
    }
    if (l.wide) return true;
    if (l.machine < 0) problem(row.line, "列 machine がありません");
    // odds beside spins and hits is what an export writes: each row's
    // two then have to agree.
    if ((l.spins >= 0) != (l.hits >= 0))
      problem(row.line, "spins と hits は二つそろえてください");
    else if (l.odds < 0 && l.spins < 0)
      problem(row.line, "列 odds（または spins と hits）がありません");
    return req_.problems.empty();
  }

  // The day of a date cell, or -1 after saying what is wrong with it.
  int32_t day(const CsvRow& row, std::string_view cell) {
    // Rows come day by day: the date of the row before is the likely one.
    if (last_day_ >= 0 && cell == last_date_) return last_day_;
    int32_t d = new_day(row, cell);
    last_date_ = cell;
    last_day_ = d;
    return d;
  }

  int32_t new_day(const CsvRow& row, std::string_view cell) {
    std::string_view t = trim(cell);
    std::optional<int32_t> d = parse_date(t);
    if (!d) {
      problem(row.line, "日付" + shown(cell) +
                            "が正しくありません（YYYY-MM-DD、YYYY/MM/DD、YYYYMMDD の実在する日）");
      return -1;
    }
    if (*d < 0) {
      problem(row.line, "日付 " + std::string(t) + " は 1995-01-01 より前です");
      return -1;
    }
    if (*d > today_) {
      problem(row.line, "日付 " + std::string(t) + " は今日より後です");
      return -1;
    }
    return *d;
  }

  void cell(const CsvRow& row, int32_t d, int m, int v, int32_t spins = -1, int32_t hits = -1) {
    size_t k = size_t{static_cast<uint32_t>(d)} * store::machines + m;
    if (cell_line_[k]) {
      problem(row.line, ymd(d) + " の台 " + std::to_string(m) + " は " +
                            std::to_string(cell_line_[k]) + " 行目にもあります");
      return;
    }
    cell_line_[k] = static_cast<uint32_t>(row.line);
    req_.cells.push_back(
        {static_cast<uint32_t>(d), m, static_cast<int16_t>(v), row.line, spins, hits});
  }

  void name(const CsvRow& row, int m, std::string_view cell) {
    // The same name in row after row is checked once.
    const int have = name_index_[m];
    if (have >= 0 && raw_names_[m] == cell) return;
    std::string n;
    if (enc_ == Encoding::cp932) {
      std::string u;
      if (!platform::cp932_to_utf8(cell, u)) {
        problem(row.line, "名前が Shift-JIS として正しくありません");
        return;
      }
      n = std::string(cell);
    } else if (!platform::utf8_to_cp932(cell, n)) {
      problem(row.line, "名前" + shown(cell) + "に Shift-JIS で表せない文字があります");
      return;
    }
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.empty() || n == store::unnamed) return;
    for (char c : n)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        problem(row.line, "名前に制御文字があります");
        return;
      }
    if (n.size() > static_cast<size_t>(store::name_len)) {
      problem(row.line, "名前" + shown(cell) + "が 22 バイト（全角 11 文字）を超えています");
      return;
    }
    if (have >= 0) {
      if (req_.names[have].name != n)
        problem(row.line, "台 " + std::to_string(m) + " の名前が " +
                              std::to_string(req_.names[have].line) + " 行目と違います");
      return;
    }
    name_index_[m] = static_cast<int>(req_.names.size());
    raw_names_[m] = cell;
    req_.names.push_back({m, n, row.line});
  }

  void bad_value(const CsvRow& row, std::string_view cell) {
    problem(row.line, "確率" + shown(cell) +
                          "が正しくありません（N、1/N、holiday、0 のどれかで、N は 1〜32767）");
  }

  void long_row(const CsvRow& row, const Layout& l) {
    size_t before = req_.problems.size();
    int32_t d = day(row, row.fields[l.date]);
    std::optional<int64_t> n = parse_number(trim(row.fields[l.machine]), 2);
    int m = n && *n < store::machines ? static_cast<int>(*n) : -1;
    if (m < 0)
      problem(row.line, "台の番号" + shown(row.fields[l.machine]) + "が 0〜65 ではありません");
    std::optional<int> v;
    if (l.odds >= 0) {
      v = odds_value(row.fields[l.odds]);
      if (v && *v < 0) bad_value(row, row.fields[l.odds]);
    }
    int32_t spins = -1, hits = -1;
    if (l.spins >= 0) {
      std::string_view s = trim(row.fields[l.spins]), h = trim(row.fields[l.hits]);
      if (!s.empty() || !h.empty()) {
        std::optional<int64_t> sn = parse_number(s, 10), hn = parse_number(h, 10);
        if (sn && hn && *sn > 0 && *hn == 0 && *sn <= INT32_MAX) {
          // Played without a big hit: kept beside the data file, which
          // has no value for it.
          spins = static_cast<int32_t>(*sn);
          hits = 0;
          if (v && *v != store::no_entry)
            problem(row.line, "大当たり 0 回の日に確率" + shown(row.fields[l.odds]) + "があります");
          else if (!v)
            v = store::no_entry;
        } else {
          int w = spins_hits_value(s, h);
          if (w < 0) {
            problem(row.line, "回転数" + shown(s) + "と大当たり回数" + shown(h) +
                                  "から確率が出ません（大当たりは 1 回以上、確率は 1/1〜1/32767）");
          } else if (v && *v != w) {
            problem(row.line, "確率" + shown(row.fields[l.odds]) + "が回転数" + shown(s) +
                                  "と大当たり回数" + shown(h) + "に合いません（1/" +
                                  std::to_string(w) + " のはずです）");
          } else {
            v = w;
            // A pair too large to keep still gives its odds.
            if (sn && hn && *sn <= INT32_MAX && *hn <= INT32_MAX) {
              spins = static_cast<int32_t>(*sn);
              hits = static_cast<int32_t>(*hn);
            }
          }
        }
      }
    }
    if (l.name >= 0 && m >= 0) name(row, m, row.fields[l.name]);
    if (req_.problems.size() == before && v && (*v >= 0 || hits == 0))
      cell(row, d, m, *v, spins, hits);
  }

  void wide_row(const CsvRow& row, const Layout& l) {
    int32_t d = day(row, row.fields[l.date]);
    for (size_t i = 0; i < row.fields.size(); ++i) {
      int m = l.wide_machine[i];
      if (m < 0) continue;
      std::optional<int> v = odds_value(row.fields[i]);
      if (!v) continue;
      if (*v < 0) {
        problem(row.line, "台 " + std::to_string(m) + " の" + "確率" + shown(row.fields[i]) +
                              "が正しくありません（N、1/N、holiday、0 のどれかで、N は 1〜32767）");
        continue;
      }
      if (d >= 0) cell(row, d, m, *v);
    }
  }

  // One row after another: the first one with content is the header.
  void row(const CsvRow& row) {
    if (blank(row) || refused_) return;
    if (!have_header_) {
      have_header_ = true;
      width_ = row.fields.size();
      refused_ = !header(row, layout_);
      return;
    }
    if (row.fields.size() != width_) {
      problem(row.line, "列の数が見出しと違います（" + std::to_string(row.fields.size()) +
                            " 列、見出しは " + std::to_string(width_) + " 列）");
      return;
    }
    if (layout_.wide)
      wide_row(row, layout_);
    else
      long_row(row, layout_);
  }

  // After the last row.
  void end() {
    if (!have_header_) problem(0, "見出しの行がありません");
  }

 private:
  // Rows of empty cells only, as spreadsheets leave below a table.
  static bool blank(const CsvRow& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const std::string& f) { return trim(f).empty(); });
  }

  Encoding enc_;
  int32_t today_;
  ImportRequest& req_;
  std::vector<uint32_t> cell_line_;         // per day and machine: the line that gave it, or 0
  int name_index_[store::machines];         // per machine: its entry in req_.names, or -1
  std::string raw_names_[store::machines];  // the cells those names came from
  std::string last_date_;
  int32_t last_day_ = -1;
  Layout layout_;
  size_t width_ = 0;
  bool have_header_ = false;
  bool refused_ = false;  // the header is wrong: the rows cannot be read
};

}  // namespace

std::optional<int> odds_value(std::string_view cell) {
  std::string_view t = trim(cell);
  if (t.empty()) return std::nullopt;
  if (t.size() == 7 && lower(t) == "holiday") return 0;
  if (t.starts_with("1/")) {
    t.remove_prefix(2);
    if (t == "0") return -1;
  }
  std::optional<int64_t> n = parse_number(t, 6);
  if (!n || *n > kMaxOdds) return -1;
  return static_cast<int>(*n);
}

int spins_hits_value(std::string_view spins, std::string_view hits) {
  std::optional<int64_t> s = parse_number(trim(spins), 12), h = parse_number(trim(hits), 12);
  if (!s || !h || *h == 0) return -1;
  int64_t n = (2 * *s + *h) / (2 * *h);
  return n >= 1 && n <= kMaxOdds ? static_cast<int>(n) : -1;
}

ImportRequest read_import(std::string_view text, std::optional<Encoding> encoding, int32_t today) {
  ImportRequest req;
  bool bom = text.starts_with(kBom);
  if (bom) text.remove_prefix(kBom.size());
  if (encoding) req.encoding = *encoding == Encoding::cp932 ? Encoding::cp932 : Encoding::utf8;
  const bool utf8 = platform::is_utf8(text);
  if (!encoding) req.encoding = bom || utf8 ? Encoding::utf8 : Encoding::cp932;
  if (req.encoding == Encoding::utf8 && !utf8) {
    // No UTF-8 character holds a line feed byte: the first bad line is
    // where the text stops being UTF-8.
    size_t line = 1, pos = 0;
    while (true) {
      size_t end = text.find('\n', pos);
      if (!platform::is_utf8(text.substr(pos, end == std::string_view::npos ? end : end - pos)))
        break;
      pos = end + 1;
      ++line;
    }
    req.problems.push_back(
        {line, "UTF-8 として正しくありません（Shift-JIS のファイルなら --encoding cp932）"});
    return req;
  }
  req.cells.reserve(text.size() / 24);  // about one cell per row of a long form
  Reader r(req.encoding, today, req);
  size_t bad_line = 0;
  if (!parse_csv(
          text, [&](const CsvRow& row) { r.row(row); }, bad_line)) {
    req.problems.push_back(
        {bad_line, "CSV として読めません（引用符 \" の対応を確かめてください）"});
    return req;
  }
  r.end();
  std::stable_sort(req.problems.begin(), req.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return req;
}

namespace {

// Two Shift-JIS names are the same when their bytes are, or when they are
// the same text: a few characters have two codes (the NEC and the IBM
// ones), and a name that went through UTF-8 comes back with one of them.
bool same_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::string ua, ub;
  return platform::cp932_to_utf8(a, ua) && platform::cp932_to_utf8(b, ub) && ua == ub;
}

}  // namespace

ImportOutcome apply_import(const store::Image& img, const ImportRequest& req, bool replace) {
  ImportOutcome o;
  o.image = img;
  for (const CellValue& c : req.cells) {
    int16_t old = img.value(c.day, c.machine);
    if (old == c.value) {
      ++o.unchanged;
      continue;
    }
    if (old != store::no_entry) {
      o.conflicts.push_back(
          {c.line, ymd(c.day) + " の台 " + std::to_string(c.machine) + ": データファイルは " +
                       odds_cell(old) + "、CSV は " +
                       (c.hits == 0 ? "大当たりなし（" + std::to_string(c.spins) + " 回転）"
                                    : odds_cell(c.value)) +
                       (replace ? "（置き換え）" : "（そのまま）")});
      if (!replace) {
        ++o.kept;
        continue;
      }
      ++o.replaced;
    }
    o.image.set_value(c.day, c.machine, c.value);
    ++o.set;
  }
  for (const NameValue& n : req.names) {
    if (img.named(n.machine)) {
      if (same_name(img.shown_name(n.machine), n.name)) continue;
      o.conflicts.push_back({n.line, "台 " + std::to_string(n.machine) +
                                         " の名前: データファイルは '" +
                                         std::string(img.shown_name(n.machine)) + "'、CSV は '" +
                                         n.name + (replace ? "'（置き換え）" : "'（そのまま）")});
      if (!replace) {
        ++o.names_kept;
        continue;
      }
    }
    o.image.set_name(n.machine, n.name);
    ++o.names_set;
  }
  std::stable_sort(o.conflicts.begin(), o.conflicts.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return o;
}

}  // namespace lumi_data
