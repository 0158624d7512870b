/*
 * Turns one sheet of an .xlsx archive into rows of text and passes OpenDocument files on to
 * read_ods. read_xlsx goes through the parts in the order they depend on each other: package
 * relations, workbook, workbook relations, styles, shared strings and last the sheet, whose cells
 * point into the two before it by index. Each kind of part has an XmlHandler that keeps what the
 * later steps need, and SheetReader hands finished cells to a RowCollector that fills the caller's
 * SheetRows. Errors of structure end the parse through fail(), while a single cell without a
 * usable value is noted as a problem and reading goes on.
 */
#include "lumi_data/xlsx_in.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "lumi_data/sheet_rows.h"
#include "lumi_data/sheet_zip.h"
#include "platform/charset.h"

namespace lumi_data {

namespace {

// The largest row and column numbers an .xlsx sheet has.
constexpr size_t kMaxRow = 1048576;
constexpr size_t kMaxColumn = 16384;

struct Relation {
  std::string type, target;  // the target as a path inside the archive
};

// `target` as a part's path: absolute ones from the archive's root, others
// from `dir` (the folder of the part whose relations these are).
std::string resolve(const std::string& dir, std::string_view target) {
  // With `dir` "xl/", both "/xl/styles.xml" and "./styles.xml" come out as "xl/styles.xml", the
  // form in which the archive names its parts.
  std::string joined =
      target.starts_with('/') ? std::string(target.substr(1)) : dir + std::string(target);
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string_view seg(joined.data() + pos, end - pos);
    if (seg == "..") {
      // A ".." at the root is dropped, so the path cannot climb out of the archive.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.emplace_back(seg);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The slash stays on ("xl/workbook.xml" gives "xl/"), so callers can append a name directly; a
// part at the root gives an empty string.
std::string dir_of(const std::string& part) {
  size_t at = part.rfind('/');
  return at == std::string::npos ? std::string() : part.substr(0, at + 1);
}

// The relations of `part`, from _rels/NAME.rels beside it, by id.
class RelsReader : public XmlHandler {
 public:
  explicit RelsReader(std::string dir) : dir_(std::move(dir)) {}
  std::map<std::string, Relation> by_id;
  void open(std::string_view name, const XML_Char** a) override {
    // An external target is no part of the archive, so it is left out before resolve() could take
    // it for a path.
    if (name != "Relationship" || attr(a, "TargetMode") == "External") return;
    if (by_id.size() > 100000) return fail("の関係が多すぎます");
    // A repeated Id replaces the relation stored before it.
    by_id[std::string(attr(a, "Id"))] = {std::string(attr(a, "Type")),
                                         resolve(dir_, attr(a, "Target"))};
  }
  void close(std::string_view) override {}
  // Only the end of the type is compared, because its beginning differs between transitional and
  // strict files. Among several matches the one with the smallest id in string order is taken.
  const Relation* of_type(std::string_view suffix) const {
    for (const auto& [id, r] : by_id)
      if (r.type.ends_with(suffix)) return &r;
    return nullptr;
  }

 private:
  std::string dir_;
};

platform::Status read_rels(const SheetZip& zip, const std::string& part, const SheetLimits& l,
                           RelsReader& rels) {
  std::string dir = dir_of(part);
  // "xl/workbook.xml" has its relations in "xl/_rels/workbook.xml.rels". When that part is missing
  // `rels` stays empty, and it is the lookup of the sheet that fails later.
  std::string path = dir + "_rels/" + part.substr(dir.size()) + ".rels";
  if (!zip.has(path)) return platform::Status::ok();
  return zip.parse(path, l.part_bytes, rels);
}

struct SheetEntry {
  std::string name, id;
};

class WorkbookReader : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  void open(std::string_view name, const XML_Char** a) override {
    if (name == "workbookPr") {
      std::string_view v = attr(a, "date1904");
      date1904 = v == "1" || v == "true";
    } else if (name == "sheet") {
      if (sheets.size() > 100000) return fail("のシートが多すぎます");
      // Kept in document order, since an empty sheet name in the request means the front one. The
      // id is the namespaced r:id that leads to the part, not the plain sheetId.
      sheets.push_back({std::string(attr(a, "name")), std::string(attr(a, "id", true))});
    }
  }
  void close(std::string_view) override {}
};

// Whether a number format's code shows a date: it names years, days or
// months (an m with no hours or seconds beside it is a month), outside
// quoted text, escaped characters and [..] parts (colours, locales; an
// elapsed [h] counts as hours); its first section only.
bool is_date_code(std::string_view code) {
  std::string plain;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == ';') break;
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      // [h], [mm], [ss]: hours, minutes or seconds elapsed, a time.
      std::string_view inside = code.substr(i + 1, end - i - 1);
      // The elapsed part leaves an 'h' behind, so "[h]:mm" is judged as "h:mm" and its m counts as
      // minutes, not as a month.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
        plain += 'h';
      i = end;
    } else {
      plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  // The word General has an e in it that would otherwise pass for an era year below.
  for (size_t at; (at = plain.find("general")) != std::string::npos;) plain.erase(at, 7);
  // An exponent's e (0.00E+00) is no era year.
  for (size_t at = 0; (at = plain.find('e', at)) != std::string::npos;) {
    if (at + 1 < plain.size() && (plain[at + 1] == '+' || plain[at + 1] == '-'))
      plain.erase(at, 2);
    else
      ++at;
  }
  // A y, d or e decides on its own, so "yyyy/m/d h:mm" is a date in spite of its h, while "mm:ss"
  // is none.
  bool h_or_s = plain.find_first_of("hs") != std::string::npos;
  return plain.find_first_of("yde") != std::string::npos ||
         (plain.find('m') != std::string::npos && !h_or_s);
}

// The built-in formats that show dates: 14-22, and the East Asian ones
// (27-36, 50-58) a Japanese Excel writes by number alone.
bool is_date_format_id(long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Each xf is judged the moment it is read, so numFmts has to come before cellXfs, as the schema of
// the styles part orders them.
class StylesReader : public XmlHandler {
 public:
  std::vector<bool> date_style;  // per cell style (the s of a cell): shows a date
  void open(std::string_view name, const XML_Char** a) override {
    if (name == "numFmts") {
      in_num_fmts_ = true;
    } else if (name == "numFmt" && in_num_fmts_) {  // not a differential format's
      long id = std::strtol(std::string(attr(a, "numFmtId")).c_str(), nullptr, 10);
      if (is_date_code(attr(a, "formatCode")))
        date_codes_.insert(id);
      else
        date_codes_.erase(id);
      // An id the file defines itself overrides the built-in meaning: 14 defined as "0" shows no
      // date. If an id is defined twice, the later code counts.
      custom_.insert(id);
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      long id = std::strtol(std::string(attr(a, "numFmtId")).c_str(), nullptr, 10);
      // A cell's s is an index into this list, so every xf of cellXfs adds one entry; those of
      // cellStyleXfs would shift it.
      date_style.push_back(custom_.count(id) ? date_codes_.count(id) > 0 : is_date_format_id(id));
    }
  }
  void close(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
    if (name == "numFmts") in_num_fmts_ = false;
  }

 private:
  std::unordered_set<long> date_codes_, custom_;
  bool in_cell_xfs_ = false, in_num_fmts_ = false;
};

// Text of <t> elements, except those of phonetic runs (<rPh>, the furigana
// a Japanese Excel keeps beside a string).
class TextCollector {
 public:
  explicit TextCollector(size_t limit) : limit_(limit) {}
  std::string value;
  // False when the text grew too long.
  bool open(std::string_view name) {
    // A depth rather than a flag, so text stays excluded until the outermost rPh has closed.
    if (name == "rPh") ++phonetic_;
    if (name == "t" && !phonetic_) collecting_ = true;
    return true;
  }
  void close(std::string_view name) {
    if (name == "rPh") --phonetic_;
    if (name == "t") collecting_ = false;
  }
  bool text(std::string_view s) {
    if (!collecting_) return true;
    value += s;
    // The text is appended first and may pass the limit by one expat piece; on false the caller
    // has to fail the parse.
    return value.size() <= limit_;
  }
  // For a cell's <v>, whose text stands directly in it without a <t>.
  void collect(bool on) { collecting_ = on; }

 private:
  size_t limit_;
  int phonetic_ = 0;
  bool collecting_ = false;
};

class SharedStringsReader : public XmlHandler {
 public:
  explicit SharedStringsReader(const SheetLimits& l) : limits_(l), text_(l.cell_bytes) {}
  std::vector<std::string> strings;
  void open(std::string_view name, const XML_Char**) override {
    if (name == "si") {
      in_si_ = true;
      text_.value.clear();
    } else if (in_si_) {
      text_.open(name);
    }
  }
  void close(std::string_view name) override {
    if (name == "si") {
      in_si_ = false;
      // The string object is counted as well, so a long run of empty <si> elements reaches the
      // limit too.
      bytes_ += text_.value.size() + sizeof(std::string);
      if (bytes_ > limits_.shared_bytes) return fail("の共有文字列が多すぎます");
      // Empty strings are kept as well, because cells refer to these entries by position.
      strings.push_back(text_.value);
    } else if (in_si_) {
      text_.close(name);
    }
  }
  void text(std::string_view s) override {
    if (in_si_ && !text_.text(s)) fail("に長すぎる文字列があります");
  }

 private:
  const SheetLimits& limits_;
  TextCollector text_;
  bool in_si_ = false;
  size_t bytes_ = 0;
};

// "C5" as its column, from 0; -1 when it is no cell reference.
long column_of(std::string_view ref) {
  // The letters are digits from 1 to 26: "AA" is 1*26+1 = 27 and gives 26 from 0. "XFD" gives
  // 16383, the last valid column, and a fourth letter fails the digit test below.
  long col = 0;
  size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3; ++i)
    col = col * 26 + (ref[i] - 'A' + 1);
  if (i == 0 || i == ref.size() || ref[i] < '1' || ref[i] > '9') return -1;
  return col - 1;
}

// open() resets the state at each <c> and collects the cell's parts; close() calls cell() once the
// type, value and formula are all known. Elements outside sheetData are ignored.
class SheetReader : public XmlHandler {
 public:
  SheetReader(const SheetLimits& l, const std::vector<std::string>& shared,
              const std::vector<bool>& date_style, bool date1904, SheetRows& out)
      : shared_(shared),
        date_style_(date_style),
        date1904_(date1904),
        rows_(l, out),
        text_(l.cell_bytes) {}

  void open(std::string_view name, const XML_Char** a) override {
    if (name == "sheetData") {
      in_data_ = true;
    } else if (!in_data_) {
      return;
    } else if (name == "row") {
      std::string_view r = attr(a, "r");
      // A row without r follows the one before it. An unreadable r sets the number to 0, which the
      // order check below always refuses, as it does a repeated row.
      size_t line = line_ + 1;
      if (!r.empty()) {
        auto [p, ec] = std::from_chars(r.data(), r.data() + r.size(), line);
        if (ec != std::errc() || p != r.data() + r.size()) line = 0;
      }
      if (line <= line_ || line > kMaxRow) return fail("の行番号が正しくありません");
      line_ = line;
      column_ = -1;
      if (std::string why; !rows_.row(line_, why)) fail(why);
    } else if (name == "c") {
      std::string_view r = attr(a, "r");
      // A cell without r stands right after the previous one. The -1 that column_of gives for a
      // bad reference is never above column_, so the same check catches it.
      long col = r.empty() ? column_ + 1 : column_of(r);
      if (col <= column_ || col >= static_cast<long>(kMaxColumn))
        return fail("のセルの位置が正しくありません（" + std::to_string(line_) + " 行目）");
      column_ = col;
      type_ = attr(a, "t");
      // A missing s reads as 0, the first cell style.
      long s = std::strtol(std::string(attr(a, "s")).c_str(), nullptr, 10);
      date_ = s >= 0 && static_cast<size_t>(s) < date_style_.size() && date_style_[s];
      has_value_ = has_formula_ = in_is_ = false;
      text_.value.clear();
    } else if (name == "v") {
      has_value_ = true;
      text_.collect(true);
    } else if (name == "f") {
      has_formula_ = true;
    } else if (name == "is") {
      in_is_ = has_value_ = true;
    } else if (in_is_) {
      text_.open(name);
    }
  }

  void close(std::string_view name) override {
    if (!in_data_) return;
    if (name == "sheetData") {
      in_data_ = false;
    } else if (name == "v") {
      text_.collect(false);
    } else if (name == "is") {
      in_is_ = false;
    } else if (in_is_) {
      text_.close(name);
    } else if (name == "c") {
      cell();
    }
  }

  void text(std::string_view s) override {
    if (in_data_ && !text_.text(s))
      fail("に長すぎるセルがあります（" + std::to_string(line_) + " 行目）");
  }

  bool finish(std::string& why) { return rows_.finish(why); }

 private:
  void cell() {
    const std::string where =
        "セル " + column_name(static_cast<size_t>(column_)) + std::to_string(line_);
    std::string why;
    std::string& v = text_.value;
    if (!has_value_) {
      // An empty cell that merely carries a style is skipped. A formula without a stored result is
      // reported, since nothing here calculates it.
      if (has_formula_)
        rows_.problem(
            line_,
            where + " の式に計算した値がありません（表計算ソフトで開いて保存し直してください）");
      return;
    }
    if (type_ == "s") {
      // An empty or negative index fails in from_chars, and one past the end of the table fails
      // the range check.
      size_t i = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
      if (ec != std::errc() || p != v.data() + v.size() || i >= shared_.size())
        return fail("の共有文字列の番号が範囲外です（" + where + "）");
      if (!rows_.cell(static_cast<size_t>(column_), shared_[i], why)) fail(why);
      return;
    }
    if (type_ == "b") {
      rows_.problem(line_, where + " は真偽値（" + std::string(v == "1" ? "TRUE" : "FALSE") +
                               "）です。数値か文字にしてください");
      return;
    }
    if (type_ == "e") {
      rows_.problem(line_, where + " はエラー値（" + ascii(v) + "）です");
      return;
    }
    std::string cell_text;
    if (type_ == "inlineStr" || type_ == "str") {
      // Moving is fine here: this is the last use of the text, and the next <c> clears it.
      cell_text = std::move(v);
    } else if (type_ == "d") {
      cell_text = iso_date_text(v);
    } else {
      double x = 0;
      // from_chars ignores the locale and takes exponents, so "2.5E2" is 250; it takes "inf" and
      // "nan" too, which isfinite then rejects.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
      if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(x)) {
        rows_.problem(line_, where + " の数値" + ascii(v) + "が読めません");
        return;
      }
      // Day 0 of the 1904 count is day 1462 of the usual one: 44925 becomes 46387, which is
      // 2026-12-31.
      cell_text = date_ ? date_text(x + (date1904_ ? 1462 : 0)) : number_text(x);
    }
    if (!rows_.cell(static_cast<size_t>(column_), std::move(cell_text), why)) fail(why);
  }

  // References to lists owned by read_xlsx, which have to be complete before the sheet is parsed
  // and outlive this reader.
  const std::vector<std::string>& shared_;
  const std::vector<bool>& date_style_;
  bool date1904_;
  RowCollector rows_;
  TextCollector text_;
  bool in_data_ = false, in_is_ = false, date_ = false, has_value_ = false, has_formula_ = false;
  size_t line_ = 0;
  long column_ = -1;
  std::string type_;
};

std::string names_of(const std::vector<SheetEntry>& sheets) {
  std::string all;
  for (const SheetEntry& s : sheets) all += (all.empty() ? "" : "、") + shown_text(s.name);
  return all;
}

platform::Status read_xlsx(const SheetZip& zip, const std::string& sheet, SheetRows& out,
                           const SheetLimits& l) {
  RelsReader root("");
  if (zip.has("_rels/.rels"))
    if (platform::Status s = zip.parse("_rels/.rels", l.part_bytes, root); !s) return s;
  const Relation* doc = root.of_type("/officeDocument");
  // Without a package relation to the workbook, its customary path is tried.
  std::string book = doc ? doc->target : "xl/workbook.xml";
  if (!zip.has(book))
    return platform::Status::bad_data(
        "zip ファイルですが、表計算ファイル（.xlsx、.ods）ではありません");
  WorkbookReader wb;
  if (platform::Status s = zip.parse(book, l.part_bytes, wb); !s) return s;
  RelsReader rels(dir_of(book));
  if (platform::Status s = read_rels(zip, book, l, rels); !s) return s;
  if (wb.sheets.empty()) return platform::Status::bad_data("表計算ファイルにシートがありません");

  const SheetEntry* chosen = sheet.empty() ? &wb.sheets.front() : nullptr;
  // Of several sheets with the same name the first is taken, and names are compared byte for byte
  // in UTF-8.
  for (const SheetEntry& s : wb.sheets)
    if (!chosen && s.name == sheet) chosen = &s;
  if (!chosen)
    return platform::Status::of(
        platform::Fault::refused, 0,
        "シート" + shown_text(sheet) + "がありません（あるのは " + names_of(wb.sheets) + "）");
  out.sheet = chosen->name;
  // Only the chosen sheet needs a relation and a part; a broken entry for another sheet does no
  // harm.
  auto rel = rels.by_id.find(chosen->id);
  if (rel == rels.by_id.end() || !zip.has(rel->second.target))
    return platform::Status::bad_data("表計算ファイルにシート" + shown_text(chosen->name) +
                                      "の中身がありません");

  // Styles and shared strings are both optional. With no styles, every number stays a number.
  StylesReader styles;
  if (const Relation* r = rels.of_type("/styles"); r && zip.has(r->target))
    if (platform::Status s = zip.parse(r->target, l.part_bytes, styles); !s) return s;
  SharedStringsReader shared(l);
  if (const Relation* r = rels.of_type("/sharedStrings"); r && zip.has(r->target))
    if (platform::Status s = zip.parse(r->target, l.sheet_bytes, shared); !s) return s;

  SheetReader reader(l, shared.strings, styles.date_style, wb.date1904, out);
  if (platform::Status s = zip.parse(rel->second.target, l.sheet_bytes, reader); !s) return s;
  if (std::string why; !reader.finish(why))
    return platform::Status::bad_data("表計算ファイル" + why);
  return platform::Status::ok();
}

}  // namespace

bool is_zip(std::string_view bytes) { return bytes.starts_with("PK\x03\x04"); }

bool is_old_xls(std::string_view bytes) {
  return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

platform::Status read_sheet(std::string_view bytes, const std::string& sheet, SheetRows& out,
                            const SheetLimits& limits) {
  // Emptied first, so a reused `out` keeps no rows from an earlier call, even when this one fails.
  out = SheetRows();
  SheetZip zip;
  if (platform::Status s = zip.open(bytes); !s) return s;
  // OpenDocument files name their type in this part. If it is missing, unreadable or longer than
  // 256 bytes, the file is tried as .xlsx.
  std::string mimetype;
  if (zip.has("mimetype") && zip.read("mimetype", 256, mimetype) &&
      mimetype.starts_with("application/vnd.oasis.opendocument"))
    return read_ods(zip, mimetype, sheet, out, limits);
  return read_xlsx(zip, sheet, out, limits);
}

}  // namespace lumi_data
