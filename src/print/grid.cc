#include "print/grid.h"

namespace print {

namespace {

// Decodes one character at `i`; an invalid byte comes back as 0xFFFFFFFF
// with a length of one.
char32_t next_char(std::string_view s, size_t i, size_t& len) {
  const unsigned char c = s[i];
  len = 1;
  if (c < 0x80) return c;
  int n;
  char32_t v, min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3, v = c & 0x07, min = 0x10000;
  } else {
    return 0xFFFFFFFF;
  }
  if (i + n >= s.size()) return 0xFFFFFFFF;
  for (int k = 1; k <= n; ++k) {
    const unsigned char t = s[i + k];
    if ((t & 0xC0) != 0x80) return 0xFFFFFFFF;
    v = v << 6 | (t & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFFFFFF;
  len = n + 1;
  return v;
}

}  // namespace

int columns_of(char32_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2; }

std::vector<Page> lay_out(std::string_view utf8, int columns, int lines) {
  // Where the next character goes. Pages come into being only when
  // something is placed on them, so moving on past the last character
  // (a form feed, a full page's last line feed) adds no empty page.
  int page = 0, line = 0, column = 0;
  std::vector<Page> pages(1);
  auto next_line = [&] {
    column = 0;
    if (++line == lines) ++page, line = 0;
  };
  for (size_t i = 0; i < utf8.size();) {
    size_t len;
    char32_t c = next_char(utf8, i, len);
    const std::string_view text = utf8.substr(i, len);
    i += len;
    if (c == '\f') {
      ++page, line = column = 0;
      continue;
    }
    if (c == '\n') {
      next_line();
      continue;
    }
    const bool shown = c >= 0x20 && c != 0x7F && c != 0xFFFFFFFF;
    if (!shown) c = '?';
    const int width = columns_of(c);
    if (column + width > columns) next_line();
    if (c != ' ' && c != U'\u3000') {
      if (pages.size() <= size_t(page)) pages.resize(page + 1);
      pages[page].push_back({line, column, width, shown ? std::string(text) : "?"});
    }
    column += width;
  }
  return pages;
}

}  // namespace print
