#include "lumi_data/csv_in.h"

#include <csv.h>

namespace lumi_data {

namespace {

// libcsv reports a field when it ends, so the line a row starts on is
// found from the lines fed: the first line with content after a row ended.
struct Collect {
  const std::function<void(const CsvRow&)>* out;
  CsvRow row;
  size_t fields = 0;   // of row.fields, the ones of the row being read
  size_t line = 1;     // the line being fed
  size_t start = 1;    // the line the row in progress started on
  bool open = false;   // a row has begun and not ended
  bool ended = false;  // a row ended in the line being fed
};

void on_field(void* data, size_t len, void* ctx) {
  auto* c = static_cast<Collect*>(ctx);
  const char* p = static_cast<const char*>(data);
  // The strings of the row before are reused: no allocation per field.
  if (c->fields < c->row.fields.size())
    c->row.fields[c->fields].assign(p, len);
  else
    c->row.fields.emplace_back(p, len);
  ++c->fields;
}

void on_row(int, void* ctx) {
  auto* c = static_cast<Collect*>(ctx);
  c->row.line = c->start;
  c->row.fields.resize(c->fields);
  (*c->out)(c->row);
  c->fields = 0;
  c->ended = true;
  c->start = c->line;
}

// Blanks are part of a field.
int no_space(unsigned char) { return 0; }

bool has_content(std::string_view line) {
  return line.find_first_not_of("\r\n") != std::string_view::npos;
}

}  // namespace

bool parse_csv(std::string_view text, const std::function<void(const CsvRow&)>& row,
               size_t& error_line) {
  csv_parser p;
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) return false;
  csv_set_space_func(&p, no_space);
  Collect c;
  c.out = &row;
  bool ok = true;
  size_t pos = 0;
  while (ok && pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (!c.open && has_content(line)) c.start = c.line;
    c.ended = false;
    if (csv_parse(&p, line.data(), line.size(), on_field, on_row, &c) != line.size()) {
      ok = false;
      error_line = c.line;
      break;
    }
    c.open = c.ended ? false : c.open || has_content(line);
    ++c.line;
    pos = end;
  }
  if (ok && csv_fini(&p, on_field, on_row, &c) != 0) {
    ok = false;
    error_line = c.open ? c.start : c.line;
  }
  csv_free(&p);
  return ok;
}

bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, size_t& error_line) {
  rows.clear();
  return parse_csv(
      text, [&](const CsvRow& r) { rows.push_back(r); }, error_line);
}

}  // namespace lumi_data
