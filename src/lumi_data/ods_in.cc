// The OpenDocument spreadsheet (.ods) reader: its content.xml, one table
// of it, with the repeated rows and cells that file form uses to say
// "the same again" (LibreOffice ends every table with a million empty
// ones: those are only counted, never filled in).
#include <charconv>
#include <cmath>

#include "lumi_data/sheet_rows.h"

namespace lumi_data {

namespace {

// More rows than any spreadsheet program has.
constexpr size_t kMaxRows = size_t{1} << 24;

// A repeat count; one past kMaxRows is as bad as any larger one.
size_t repeats(std::string_view v) {
  size_t n = 1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec == std::errc::result_out_of_range) return kMaxRows + 1;
  // The whole text must be a positive number, otherwise the count is 1: "3" gives 3, while "3x",
  // "0" and an empty text give 1.
  return ec == std::errc() && p == v.data() + v.size() && n > 0 ? std::min(n, kMaxRows + 1) : 1;
}

// Gathers a cell's type, value and text as the parser's events arrive, turns them into one text
// when the cell closes, and hands the finished row to rows_ when the row closes, once for each
// repeat.
class ContentReader : public XmlHandler {
 public:
  ContentReader(const SheetLimits& l, const std::string& sheet, SheetRows& out)
      : limits_(l), wanted_(sheet), rows_(l, out), out_(out) {}
  std::vector<std::string> names;
  bool found = false;

  void open(std::string_view name, const XML_Char** a) override {
    if (name == "table" && depth_ == 0) {
      names.emplace_back(attr(a, "name", true));
      if (names.size() > 100000) return fail("のシートが多すぎます");
      // An empty wanted_ takes the first table. Once one is found, a later table of the same name
      // is not read.
      reading_ = !found && (wanted_.empty() || names.back() == wanted_);
      if (reading_) {
        found = true;
        out_.sheet = names.back();
      }
    }
    if (name == "table") ++depth_;  // a table inside a cell's frame is no sheet
    // Depth 1 is the chosen table itself. Rows and cells of a table nested in it stand deeper and
    // must not overwrite the cell in hand.
    if (!reading_ || depth_ != 1) return;
    if (name == "table-row") {
      row_repeat_ = repeats(attr(a, "number-rows-repeated", true));
      cells_.clear();
      column_ = 0;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      // A covered cell, hidden under a merged one, still takes up its columns, so the cells to its
      // right keep their places.
      in_cell_ = true;
      cell_repeat_ = repeats(attr(a, "number-columns-repeated", true));
      type_ = attr(a, "value-type", true);
      value_ = type_ == "date" ? attr(a, "date-value", true) : attr(a, "value", true);
      boolean_ = attr(a, "boolean-value", true);
      paragraphs_ = 0;
      text_.clear();
    } else if (in_cell_ && name == "annotation") {
      ++annotation_;
    } else if (in_cell_ && !annotation_) {
      // The break goes between paragraphs, not before the first: "a" and "b" give "a", a line
      // break, "b".
      if (name == "p" && paragraphs_++) add("\n");
      if (name == "s") add(std::string(std::min<size_t>(repeats(attr(a, "c", true)), 1000), ' '));
      if (name == "tab") add("\t");
      if (name == "line-break") add("\n");
    }
  }

  void close(std::string_view name) override {
    if (name == "table") {
      if (--depth_ == 0) reading_ = false;
      return;
    }
    if (!reading_ || depth_ != 1) return;
    if (name == "annotation" && in_cell_) {
      --annotation_;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      in_cell_ = false;
      cell();
    } else if (name == "table-row") {
      row();
    }
  }

  void text(std::string_view s) override {
    // Text before a cell's first paragraph, such as the indentation of the XML, is dropped, and so
    // is the text of annotations.
    if (reading_ && in_cell_ && !annotation_ && paragraphs_) add(s);
  }

  bool finish(std::string& why) { return rows_.finish(why); }

 private:
  void add(std::string_view s) {
    text_ += s;
    // line_ counts the rows already closed, so the row being read is line_ + 1.
    if (text_.size() > limits_.cell_bytes)
      fail("に長すぎるセルがあります（" + std::to_string(line_ + 1) + " 行目）");
  }

  void cell() {
    std::string t;
    // Numbers and dates come from the attributes, not from the text on display: a cell showing 50%
    // with the value 0.5 is read as 0.5. Other types use the gathered paragraphs.
    if (type_ == "float" || type_ == "percentage" || type_ == "currency") {
      double x = 0;
      auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), x);
      if (ec != std::errc() || p != value_.data() + value_.size() || !std::isfinite(x))
        return problem(" の数値" + ascii(value_) + "が読めません");
      t = number_text(x);
    } else if (type_ == "date") {
      t = iso_date_text(value_);
    } else if (type_ == "boolean") {
      return problem(" は真偽値（" + std::string(boolean_ == "true" ? "TRUE" : "FALSE") +
                     "）です。数値か文字にしてください");
    } else {
      t = std::move(text_);
    }
    // Empty cells only move the column on: three of them from column 2 put the next cell at column
    // 5, with nothing stored.
    if (t.empty()) {
      column_ += cell_repeat_;
      return;
    }
    for (size_t k = 0; k < cell_repeat_; ++k) {
      // Checked before each copy, so a huge repeat count stops at the limit instead of filling
      // memory first.
      if (cells_.size() >= limits_.cells) return fail("のセルが多すぎます");
      cells_.emplace_back(column_++, t);
    }
  }

  // The row number is not known yet, and a repeated row needs several, so '%' holds its place
  // until row() fills it in. A repeated cell is reported once, at its first column.
  void problem(std::string what) {
    problems_.push_back("セル " + column_name(column_) + "%" + what);
    column_ += cell_repeat_;
  }

  void row() {
    // Empty rows are counted before the limit is checked, so a long empty tail is not refused.
    // With line_ at 4, three empty rows make the next one row 8.
    if (cells_.empty() && problems_.empty()) {
      line_ += row_repeat_;
      return;
    }
    if (line_ + row_repeat_ > kMaxRows) return fail("の行が多すぎます");
    std::string why;
    for (size_t k = 0; k < row_repeat_; ++k) {
      ++line_;
      for (const std::string& p : problems_) {
        // The row number goes where the column name ends.
        size_t at = p.find('%');
        // Each repeat reports under its own number: a row repeated twice after row 6 gives
        // messages for rows 7 and 8.
        rows_.problem(line_, p.substr(0, at) + std::to_string(line_) + p.substr(at + 1));
      }
      if (!rows_.row(line_, why)) return fail(why);
      for (const auto& [col, t] : cells_)
        if (!rows_.cell(col, t, why)) return fail(why);
    }
    // Cleared here because the opening of the next row empties only cells_; otherwise these
    // messages would be reported again there.
    problems_.clear();
  }

  // limits_, wanted_ and out_ refer to the caller's objects, which must outlive the reader.
  const SheetLimits& limits_;
  const std::string& wanted_;
  RowCollector rows_;
  SheetRows& out_;
  int depth_ = 0, annotation_ = 0;
  bool reading_ = false, in_cell_ = false;
  size_t line_ = 0, column_ = 0, row_repeat_ = 1, cell_repeat_ = 1, paragraphs_ = 0;
  std::string type_, value_, boolean_, text_;
  std::vector<std::pair<size_t, std::string>> cells_;
  std::vector<std::string> problems_;
};

}  // namespace

platform::Status read_ods(const SheetZip& zip, const std::string& mimetype,
                          const std::string& sheet, SheetRows& out, const SheetLimits& limits) {
  // A prefix is enough, so the template type, which only adds "-template", is accepted too.
  if (!mimetype.starts_with("application/vnd.oasis.opendocument.spreadsheet"))
    return platform::Status::bad_data(
        "OpenDocument のファイルですが、表計算のもの（.ods）ではありません");
  ContentReader reader(limits, sheet, out);
  if (platform::Status s = zip.parse("content.xml", limits.sheet_bytes, reader); !s) return s;
  // Asked before finish(), so that a wrong sheet name is answered with the names that exist.
  if (!reader.found) {
    if (reader.names.empty())
      return platform::Status::bad_data("表計算ファイルにシートがありません");
    std::string all;
    for (const std::string& n : reader.names) all += (all.empty() ? "" : "、") + shown_text(n);
    return platform::Status::of(
        platform::Fault::refused, 0,
        "シート" + shown_text(sheet) + "がありません（あるのは " + all + "）");
  }
  if (std::string why; !reader.finish(why))
    return platform::Status::bad_data("表計算ファイル" + why);
  return platform::Status::ok();
}

}  // namespace lumi_data
