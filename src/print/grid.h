// The printed page as a grid of character cells, as a line printer has:
// every character stands at a column and a line, a full-width character
// takes two columns and a half-width one a single column, so the report's
// columns line up on paper exactly as they do in its Shift-JIS text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace print {

/// How many columns a character takes: one for ASCII and the half-width
/// katakana (the characters Shift-JIS keeps in one byte), two for every
/// other character, as the report's layout counts them.
int columns_of(char32_t c);

/// One character placed on the grid.
struct Cell {
  int line;          // 0 = the page's first line
  int column;        // 0 = the left margin
  int width;         // columns taken: 1 or 2
  std::string text;  // the character, UTF-8
};

/// The non-blank cells of one page, in reading order.
using Page = std::vector<Cell>;

/// Lays UTF-8 text out on pages of `lines` lines of `columns` columns. A
/// line feed goes to the next line and a form feed to the next page; a
/// form feed at the very end starts no empty page. A line too long for the
/// width goes on in the next line, and a page that is full goes on in the
/// next page, as on a printer; a page comes out only when something stands
/// on it or on a later page. Bytes that are no UTF-8 and control
/// characters other than line and form feed are shown as '?'. Text without
/// a character still gives one (empty) page.
std::vector<Page> lay_out(std::string_view utf8, int columns, int lines);

}  // namespace print
