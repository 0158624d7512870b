#include "lumi_data/import_plan.h"

#include <algorithm>
#include <climits>

#include "lumi_data/csv_decode.h"
#include "lumi_data/csv_in.h"
#include "lumi_data/dates.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/sheet_cells.h"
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

enum class Column { date, machine, name, odds, spins, hits, none };

// What a header cell names: the English names and the Japanese ones
// sheets use, any case, full-width letters too.
Column column_of(std::string_view cell) {
  static const struct {
    std::u8string_view name;
    Column column;
  } names[] = {
      {u8"date", Column::date},       {u8"日付", Column::date},
      {u8"machine", Column::machine}, {u8"台", Column::machine},
      {u8"台番号", Column::machine},  {u8"name", Column::name},
      {u8"名前", Column::name},       {u8"機種名", Column::name},
      {u8"odds", Column::odds},       {u8"確率", Column::odds},
      {u8"spins", Column::spins},     {u8"回転数", Column::spins},
      {u8"総回転数", Column::spins},  {u8"hits", Column::hits},
      {u8"大当り", Column::hits},     {u8"大当たり", Column::hits},
      {u8"大当り回数", Column::hits}, {u8"大当たり回数", Column::hits},
  };
  std::string n = ascii_lower(narrow(cell));
  for (const auto& e : names)
    if (n == u8(e.name)) return e.column;
  return Column::none;
}

const char* const kColumnName[] = {"date", "machine", "name", "odds", "spins", "hits"};

// A machine number at the start of a wide header ("5", "5 北斗", "５　北斗"):
// the number and the rest after its blanks.
std::optional<std::pair<int, std::string_view>> numbered(std::string_view cell) {
  size_t i = 0;
  std::string digits;
  while (i < cell.size()) {
    if (cell[i] >= '0' && cell[i] <= '9') {
      digits += cell[i++];
    } else if (cell.substr(i, 3) >= "\xEF\xBC\x90" && cell.substr(i, 3) <= "\xEF\xBC\x99" &&
               i + 3 <= cell.size()) {
      digits += static_cast<char>('0' + cell[i + 2] - '\x90');
      i += 3;
    } else {
      break;
    }
  }
  std::optional<int64_t> n = parse_number(digits, 2);
  if (!n || *n >= store::machines) return std::nullopt;
  std::string_view rest = cell.substr(i);
  if (rest.empty()) return std::pair<int, std::string_view>{static_cast<int>(*n), rest};
  // One blank, as export writes it: a name's own leading blanks stay.
  size_t blanks = rest.starts_with(" ") ? 1 : rest.starts_with("\xE3\x80\x80") ? 3 : 0;
  if (blanks == 0) return std::nullopt;  // "5x" names no machine 5
  return std::pair<int, std::string_view>{static_cast<int>(*n), rest.substr(blanks)};
}

struct Layout {
  bool wide = false;
  int date = -1, machine = -1, name = -1, odds = -1, spins = -1, hits = -1;
  std::vector<int> wide_machine;  // per column: the machine, or -1
  size_t width = 0;               // columns with a header (a stray empty one at the end is none)
};

class Reader {
 public:
  Reader(const ImportOptions& opt, ImportRequest& req)
      : opt_(opt),
        today_(opt.today),
        req_(req),
        cell_line_(size_t{store::total} * store::machines) {
    std::fill(std::begin(name_index_), std::end(name_index_), -1);
  }

  void problem(size_t line, std::string why) { req_.problems.push_back({line, std::move(why)}); }

  // A cell as it may be shown in a message: Shift-JIS, no control
  // bytes, not too long.
  std::string shown(std::string_view cell) const {
    std::string s;
    if (!platform::utf8_to_cp932(cell, s)) {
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

  // The machine a wide header that is no number names: the one whose
  // stored name it is. -1 after saying what is wrong.
  int machine_named(const CsvRow& row, size_t column, std::string_view cell) {
    std::string wanted = std::string(trim(cell)), stored;
    std::vector<int> found;
    for (int m = 0; m < store::machines; ++m)
      if (!opt_.names[m].empty() && platform::cp932_to_utf8(opt_.names[m], stored) &&
          stored == wanted)
        found.push_back(m);
    const std::string where = std::to_string(column + 1) + " 列目";
    if (found.empty()) {
      problem(row.line, "知らない列" + shown(cell) + "があります（" + where +
                            "。使える列: date, machine, name, odds, spins, hits、または date "
                            "と台ごとの列: 台の番号 0〜65、「番号 名前」、データファイルにある台の"
                            "名前）");
      return -1;
    }
    if (found.size() > 1) {
      std::string list;
      for (int m : found) list += (list.empty() ? "" : "、") + std::to_string(m);
      problem(row.line, where + "の" + shown(cell) + "という名前の台が二つ以上あります（台 " +
                            list + "）。「番号 名前」か番号で書いてください");
      return -1;
    }
    return found[0];
  }

  // The header row: which column holds what. False after saying what is
  // wrong with it.
  bool header(const CsvRow& row, Layout& l) {
    // A stray empty column at the end, as spreadsheets leave, is none.
    l.width = row.fields.size();
    while (l.width > 1 && trim(row.fields[l.width - 1]).empty()) --l.width;
    std::vector<Column> kinds(l.width);
    if (!named_columns(row, l, kinds)) return false;
    l.wide = l.machine < 0 && l.name < 0 && l.odds < 0 && l.spins < 0 && l.hits < 0;
    if (!machine_columns(row, kinds, l)) return false;
    if (l.date < 0) {
      problem(row.line, "列 date がありません（日付の列）");
      return false;
    }
    if (l.wide) return req_.problems.empty();
    if (l.machine < 0) problem(row.line, "列 machine がありません（台の番号の列）");
    // odds beside spins and hits is what an export writes: each row's
    // two then have to agree.
    if ((l.spins >= 0) != (l.hits >= 0))
      problem(row.line, "spins と hits は二つそろえてください（回転数と大当り回数）");
    else if (l.odds < 0 && l.spins < 0)
      problem(row.line, "列 odds（または spins と hits）がありません");
    return req_.problems.empty();
  }

  // The columns of the header named date, machine, name, odds, spins or
  // hits, each kind into `kinds`; false after saying which is there twice.
  bool named_columns(const CsvRow& row, Layout& l, std::vector<Column>& kinds) {
    int* at[] = {&l.date, &l.machine, &l.name, &l.odds, &l.spins, &l.hits};
    bool ok = true;
    for (size_t i = 0; i < l.width; ++i) {
      Column c = column_of(row.fields[i]);
      kinds[i] = c;
      if (c == Column::none) continue;
      int& slot = *at[static_cast<int>(c)];
      if (slot >= 0) {
        problem(row.line, "列" + shown(row.fields[i]) + "が二つあります（" +
                              kColumnName[static_cast<int>(c)] + "）");
        ok = false;
      }
      slot = static_cast<int>(i);
    }
    return ok;
  }

  // The other columns: in the wide layout each names a machine (by number,
  // "number name" or its stored name), into `l.wide_machine`; in the long
  // layout there must be none. False after saying what is wrong.
  bool machine_columns(const CsvRow& row, const std::vector<Column>& kinds, Layout& l) {
    bool ok = true;
    l.wide_machine.assign(l.width, -1);
    for (size_t i = 0; i < l.width; ++i) {
      if (kinds[i] != Column::none) continue;
      const std::string& f = row.fields[i];
      if (!l.wide) {
        problem(row.line, "知らない列" + shown(f) +
                              "があります（使える列: date, machine, name, odds, spins, hits、"
                              "または date と台ごとの列）");
        ok = false;
        continue;
      }
      int m = -1;
      if (auto n = numbered(trim(f))) {
        m = n->first;
        if (!n->second.empty()) name(row, m, n->second, false);
      } else {
        m = machine_named(row, i, f);
      }
      if (m < 0) {
        ok = false;
        continue;
      }
      for (size_t k = 0; k < i; ++k)
        if (l.wide_machine[k] == m) {
          problem(row.line, "台 " + std::to_string(m) + " の列が二つあります");
          ok = false;
        }
      l.wide_machine[i] = m;
    }
    return ok;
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
    std::string t = narrow(cell);
    std::optional<int32_t> d = sheet_date(t);
    if (!d) {
      problem(row.line, "日付" + shown(cell) +
                            "が正しくありません（YYYY-MM-DD、YYYY/M/D、YYYYMMDD、YYYY年M月D日 "
                            "の実在する日。時刻はあっても構いません）");
      return -1;
    }
    if (*d < 0) {
      problem(row.line, "日付" + shown(cell) + "は 1995-01-01 より前です");
      return -1;
    }
    if (*d > today_) {
      problem(row.line, "日付" + shown(cell) + "は今日より後です");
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

  // `cell` is a cell of its own (guarded as export guards text cells), or
  // the part of a wide header after the number, which never is.
  void name(const CsvRow& row, int m, std::string_view cell, bool own_cell = true) {
    // The same name in row after row is checked once.
    const int have = name_index_[m];
    if (have >= 0 && raw_names_[m] == cell) return;
    std::string n;
    if (!platform::utf8_to_cp932(own_cell ? unguarded(cell) : cell, n)) {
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
    // A spreadsheet that could not save a character writes '?' for it.
    if (n.find('?') != std::string::npos)
      req_.warnings.push_back({row.line, "台 " + std::to_string(m) + " の名前" + shown(cell) +
                                             "に ? があります（保存できなかった文字の代わりに"
                                             "表計算ソフトが書いたものかもしれません）"});
    name_index_[m] = static_cast<int>(req_.names.size());
    raw_names_[m] = cell;
    req_.names.push_back({m, n, row.line});
  }

  // A word for the holiday (not the number 0, which counts spins).
  static bool holiday_word(std::string_view cell) {
    return odds_value(cell) == store::holiday && narrow(cell) != "0";
  }

  void bad_value(const CsvRow& row, std::string_view cell, const std::string& whose = "") {
    problem(row.line, whose + "確率" + shown(cell) +
                          "が正しくありません（N、1/N、holiday か 0 か 休（定休日）、-1 か "
                          "未入力（値を消す）のどれかで、N は 1〜32767）");
  }

  // A spins or hits cell: its number, nullopt when empty, -1 (after
  // saying so) when it is none.
  std::optional<int64_t> count(const CsvRow& row, std::string_view cell, const char* what) {
    std::string t = narrow(cell);
    if (t.empty()) return std::nullopt;
    std::optional<int64_t> n = sheet_number(t, 10);
    if (!n || *n > INT32_MAX) {
      problem(row.line,
              std::string(what) + shown(cell) + "が正しくありません（0〜2147483647 の整数）");
      return -1;
    }
    return n;
  }

  void long_row(const CsvRow& row, const Layout& l) {
    size_t before = req_.problems.size();
    int32_t d = day(row, row.fields[l.date]);
    std::optional<int64_t> n = sheet_number(narrow(row.fields[l.machine]), 2);
    int m = n && *n < store::machines ? static_cast<int>(*n) : -1;
    if (m < 0)
      problem(row.line, "台の番号" + shown(row.fields[l.machine]) + "が 0〜65 ではありません");
    std::optional<int> v;
    int32_t spins = -1, hits = -1;
    if (l.odds >= 0) {
      v = odds_value(row.fields[l.odds]);
      if (v && *v == kBadCell) bad_value(row, row.fields[l.odds]);
    }
    if (l.spins >= 0) {
      // A data site marks the parlour's closed day in place of the counts
      // ("定休" under 総回転数, the hits cell empty or marked alike).
      if (holiday_word(row.fields[l.spins]) || holiday_word(row.fields[l.hits]))
        closed_day(row, l, v);
      else
        from_counts(row, l, v, spins, hits);
    }
    if (l.name >= 0 && m >= 0) name(row, m, row.fields[l.name]);
    if (req_.problems.size() == before && v) cell(row, d, m, *v, spins, hits);
  }

  // A closed day marked in a row's spins or hits cell: the row's odds `v`
  // become a holiday, unless the other cells say otherwise.
  void closed_day(const CsvRow& row, const Layout& l, std::optional<int>& v) {
    const std::string& sc = row.fields[l.spins];
    const std::string& hc = row.fields[l.hits];
    if ((!holiday_word(sc) && !trim(sc).empty()) || (!holiday_word(hc) && !trim(hc).empty()))
      problem(row.line, "回転数" + shown(sc) + "と大当たり回数" + shown(hc) +
                            "の片方だけが定休日です（もう片方は空か定休に）");
    else if (v && *v != store::holiday)
      problem(row.line, "定休日に確率" + shown(row.fields[l.odds]) + "があります");
    else
      v = store::holiday;
  }

  // The odds a row's spins and hits give, checked against its odds `v`
  // (set from them when it has none); the pair to keep into `spins` and
  // `hits`.
  void from_counts(const CsvRow& row, const Layout& l, std::optional<int>& v, int32_t& spins,
                   int32_t& hits) {
    const std::string& sc = row.fields[l.spins];
    const std::string& hc = row.fields[l.hits];
    std::optional<int64_t> s = count(row, sc, "回転数"), h = count(row, hc, "大当り回数");
    if (s == -1 || h == -1) return;  // said
    if (s && h && *s == 0 && *h == 0) {
      if (!v) ++req_.zero_rows;  // nothing played, nothing to store
    } else if (s && h && *h == 0) {
      // Played with no big hit: no odds that day, the pair kept beside
      // the data file.
      if (v && *v != store::no_entry) {
        problem(row.line, "大当たり 0 回の日に確率" + shown(row.fields[l.odds]) + "があります");
      } else {
        v = store::no_entry;
        spins = static_cast<int32_t>(*s);
        hits = 0;
        ++req_.no_hit_days;
      }
    } else if (s || h) {
      int w = s && h ? spins_hits_value(std::to_string(*s), std::to_string(*h)) : -1;
      if (w < 0) {
        problem(row.line, "回転数" + shown(sc) + "と大当たり回数" + shown(hc) +
                              "から確率が出ません（大当たりは 1 回以上、確率は 1/1〜1/32767）");
      } else if (v && *v != w) {
        problem(row.line, "確率" + shown(row.fields[l.odds]) + "が回転数" + shown(sc) +
                              "と大当たり回数" + shown(hc) + "に合いません（1/" +
                              std::to_string(w) + " のはずです）");
      } else {
        v = w;
        spins = static_cast<int32_t>(*s);
        hits = static_cast<int32_t>(*h);
      }
    }
  }

  void wide_row(const CsvRow& row, const Layout& l) {
    int32_t d = day(row, row.fields[l.date]);
    for (size_t i = 0; i < l.width; ++i) {
      int m = l.wide_machine[i];
      if (m < 0) continue;
      std::optional<int> v = odds_value(row.fields[i]);
      if (!v) continue;
      if (*v == kBadCell) {
        bad_value(row, row.fields[i], "台 " + std::to_string(m) + " の");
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
    // The stray columns past the header's last name are left out, when
    // empty; a row as long as the header's names alone is fine too.
    bool fits = row.fields.size() == width_ || row.fields.size() == layout_.width;
    for (size_t i = layout_.width; fits && i < row.fields.size(); ++i)
      if (!trim(row.fields[i]).empty()) {
        problem(row.line, std::to_string(i + 1) + " 列目は見出しがないのに値" +
                              shown(row.fields[i]) + "があります");
        return;
      }
    if (!fits) {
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

  const ImportOptions& opt_;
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
  std::string t = narrow(cell);
  if (t.empty()) return std::nullopt;
  std::string low = ascii_lower(t);
  if (low == "holiday" || t == u8(u8"休") || t == u8(u8"定休") || t == u8(u8"定休日"))
    return store::holiday;
  if (t == "-1" || t == u8(u8"未入力")) return store::no_entry;
  std::string_view n = t;
  if (n.starts_with("1/")) {
    n.remove_prefix(2);
    if (n == "0") return kBadCell;
  }
  std::optional<int64_t> v = sheet_number(n, 6);
  if (!v || *v > kMaxOdds) return kBadCell;
  return static_cast<int>(*v);
}

int spins_hits_value(std::string_view spins, std::string_view hits) {
  std::optional<int64_t> s = parse_number(trim(spins), 12), h = parse_number(trim(hits), 12);
  if (!s || !h || *h == 0) return -1;
  int64_t n = (2 * *s + *h) / (2 * *h);
  return n >= 1 && n <= kMaxOdds ? static_cast<int>(n) : -1;
}

ImportOptions import_options(const store::Image& img, int32_t today) {
  ImportOptions opt;
  opt.today = today;
  for (int m = 0; m < store::machines; ++m) opt.names[m] = img.shown_name(m);
  return opt;
}

namespace {

void finish(ImportRequest& req) {
  std::stable_sort(req.problems.begin(), req.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
}

}  // namespace

ImportRequest read_import_rows(const std::vector<CsvRow>& rows_utf8, const ImportOptions& opt) {
  ImportRequest req;
  Reader r(opt, req);
  for (const CsvRow& row : rows_utf8) r.row(row);
  r.end();
  finish(req);
  return req;
}

ImportRequest read_import(std::string_view bytes, std::optional<Encoding> encoding,
                          const ImportOptions& opt) {
  ImportRequest req;
  DecodedText t = decode_text(bytes, encoding);
  req.encoding = t.encoding;
  req.warnings = std::move(t.warnings);
  if (!t.problems.empty()) {
    req.problems = std::move(t.problems);
    return req;
  }
  req.cells.reserve(t.text().size() / 24);  // about one cell per row of a long form
  // Row by row as they are parsed: a long file is never held as rows.
  Reader r(opt, req);
  size_t bad_line = 0;
  if (!parse_csv(
          t.text(), [&](const CsvRow& row) { r.row(row); }, bad_line)) {
    req.problems.push_back(
        {bad_line, "CSV として読めません（引用符 \" の対応を確かめてください）"});
    return req;
  }
  r.end();
  finish(req);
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

namespace {

// A value as the conflict list says it.
std::string value_text(int16_t v, int32_t hits = -1) {
  if (v == store::holiday) return "定休日";
  if (v == store::no_entry) return hits == 0 ? "大当りなし（確率なし）" : "未入力";
  return std::to_string(v);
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
      o.conflicts.push_back({c.line, ymd(c.day) + " の台 " + std::to_string(c.machine) +
                                         ": データファイルは " + value_text(old) + "、CSV は " +
                                         value_text(c.value, c.hits) +
                                         (replace ? "（置き換え）" : "（そのまま）")});
      if (!replace) {
        ++o.kept;
        continue;
      }
      if (c.value == store::no_entry) {
        ++o.cleared;
        o.image.set_value(c.day, c.machine, c.value);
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
