#include "lumi_data/xlsx_out.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/charset.h"
#include "platform/file.h"

namespace lumi_data {

namespace {

// The last row number an .xlsx sheet has (rows count from 0 here).
constexpr uint32_t kLastRow = LXW_ROW_MAX - 1;

// libxlsxwriter writes only to a named file: an anonymous memory file,
// named through /proc, holds it until it is read back, so nothing is left
// on disk whatever happens. Without /proc, a temporary file removed again.
// It is the real system's file, not one of fs(): the library opens the name
// itself.
class ScratchFile {
 public:
  ScratchFile() : fd_(memfd_create("lumi-xlsx", MFD_CLOEXEC)) {
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    if (fd_ >= 0 && access(path_.c_str(), W_OK) == 0) return;
    if (fd_ >= 0) ::close(fd_);
    const char* dir = getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/lumi-xlsx-XXXXXX";
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    named_ = fd_ >= 0;
  }
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
    if (named_) unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int read_back(std::string& bytes) const {
    off_t size = lseek(fd_, 0, SEEK_END);
    if (size < 0) return errno;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

 private:
  int fd_;
  std::string path_;
  bool named_ = false;  // a file in the temporary folder, to remove
};

struct Workbook {
  lxw_workbook* wb;
  ~Workbook() {
    if (wb) workbook_close(wb);  // only on a way out before the real close
  }
};

std::string failed(const char* what, lxw_error e) {
  return std::string("表計算ファイルが作れません（") + what + ": " + lxw_strerror(e) + "）";
}

// What the sheets will hold, taken in one pass before any is written.
struct Survey {
  std::string names[store::machines];  // UTF-8
  bool has_value[store::machines] = {};
  size_t long_rows = 0;           // rows of the long form
  int32_t first = -1, last = -1;  // the first and last day with a value
};

Survey survey(const store::Image& img, const ExportRange& r,
              const std::vector<stats::KeptPair>& kept, ExportNotes& out) {
  Survey s;
  for (int m = 0; m < store::machines; ++m) {
    if (!r.machines.test(m)) continue;
    if (!platform::cp932_to_utf8(img.shown_name(m), s.names[m])) {
      s.names[m] = platform::cp932_to_utf8_lossy(img.shown_name(m));
      out.lossy = true;
    }
  }
  for (int32_t d = r.first; d <= r.last; ++d)
    for (int m = 0; m < store::machines; ++m) {
      int16_t v = img.value(d, m);
      if (!r.machines.test(m) || v == store::no_entry) continue;
      if (v < store::no_entry) {
        out.impossible.emplace_back(d, m);
        continue;
      }
      s.has_value[m] = true;
      ++s.long_rows;
      if (s.first < 0) s.first = d;
      s.last = d;
    }
  for (const stats::KeptPair& p : kept)
    s.long_rows += img.value(p.day, p.machine) == store::no_entry;
  return s;
}

// Cells written into a workbook's sheets; the first failure is kept, and
// the rest of the writing goes on regardless (it is reported at the end).
struct CellWriter {
  lxw_format* date_format;
  lxw_error e = LXW_NO_ERROR;

  void keep(lxw_error now) {
    if (e == LXW_NO_ERROR) e = now;
  }
  void date_cell(lxw_worksheet* ws, uint32_t row, int32_t d) {
    keep(worksheet_write_number(ws, row, 0, kSerialOfFirstDay + d, date_format));
  }
  void value_cell(lxw_worksheet* ws, uint32_t row, uint16_t col, int16_t v) {
    if (v == store::holiday)
      keep(worksheet_write_string(ws, row, col, std::string(kHolidayCell).c_str(), nullptr));
    else
      keep(worksheet_write_number(ws, row, col, v, nullptr));
  }
};

// The long form: what an import reads first.
void write_long(CellWriter& w, lxw_worksheet* ws, lxw_format* header_format,
                const store::Image& img, const ExportRange& r,
                const std::vector<stats::KeptPair>& kept, const Survey& s) {
  w.keep(worksheet_set_column(ws, 0, 0, 12, nullptr));
  w.keep(worksheet_set_column(ws, 2, 2, 26, nullptr));
  worksheet_freeze_panes(ws, 1, 0);
  const char* long_header[] = {"date", "machine", "name", "odds", "spins", "hits"};
  for (uint16_t c = 0; c < (kept.empty() ? 4 : 6); ++c)
    w.keep(worksheet_write_string(ws, 0, c, long_header[c], header_format));
  uint32_t row = 1;
  PairCursor cursor(kept);
  for (int32_t d = r.first; d <= r.last; ++d)
    for (int m = 0; m < store::machines; ++m) {
      const stats::KeptPair* pair = cursor.at(d, m);
      int16_t v = img.value(d, m);
      // A day played without a big hit has its pair and no odds.
      if (!r.machines.test(m) || v < store::no_entry || (v == store::no_entry && !pair)) continue;
      w.date_cell(ws, row, d);
      w.keep(worksheet_write_number(ws, row, 1, m, nullptr));
      if (!s.names[m].empty())
        w.keep(worksheet_write_string(ws, row, 2, s.names[m].c_str(), nullptr));
      if (v != store::no_entry) w.value_cell(ws, row, 3, v);
      if (pair) {
        w.keep(worksheet_write_number(ws, row, 4, pair->spins, nullptr));
        w.keep(worksheet_write_number(ws, row, 5, pair->hits, nullptr));
      }
      ++row;
    }
}

// The wide form: a column per machine.
void write_wide(CellWriter& w, lxw_worksheet* ws, lxw_format* header_format,
                const store::Image& img, const ExportRange& r, const Survey& s) {
  w.keep(worksheet_set_column(ws, 0, 0, 12, nullptr));
  worksheet_freeze_panes(ws, 1, 0);
  w.keep(worksheet_write_string(ws, 0, 0, "date", header_format));
  uint16_t column[store::machines] = {};  // 0: not in the sheet
  uint16_t col = 1;
  for (int m = 0; m < store::machines; ++m) {
    if (!r.machines.test(m) || !(!r.only_used || s.has_value[m] || img.named(m))) continue;
    column[m] = col;
    std::string head = std::to_string(m);
    if (!s.names[m].empty()) head += " " + s.names[m];
    w.keep(worksheet_write_string(ws, 0, col, head.c_str(), header_format));
    w.keep(worksheet_set_column(ws, col, col, 10, nullptr));
    ++col;
  }
  uint32_t row = 1;
  for (int32_t d = s.first; d >= 0 && d <= s.last; ++d, ++row) {
    w.date_cell(ws, row, d);
    for (int m = 0; m < store::machines; ++m) {
      int16_t v = img.value(d, m);
      if (column[m] && v >= store::holiday) w.value_cell(ws, row, column[m], v);
    }
  }
}

}  // namespace

platform::Status export_xlsx(const store::Image& img, const ExportRange& r, std::string& bytes,
                             ExportNotes* notes, std::span<const stats::KeptPair> pairs) {
  ExportNotes ignored;
  // The kept pairs that count, as in the CSV's long form.
  const std::vector<stats::KeptPair> kept = pairs_to_export(img, r, pairs);
  const Survey s = survey(img, r, kept, notes ? *notes : ignored);
  if (s.long_rows > kLastRow)
    return platform::Status::of(platform::Fault::refused, 0,
                                "値が " + std::to_string(s.long_rows) +
                                    " 個あり、表計算ファイルの 1 枚に入りきりません（--from、--to "
                                    "で期間を分けてください）");

  ScratchFile file;
  if (!file.ok()) return platform::Status::sys(errno, "表計算ファイルを作る場所がありません");
  lxw_workbook_options options = {};
  // Rows go out as they are written: a long history needs no more memory
  // than a short one.
  options.constant_memory = LXW_TRUE;
  Workbook book{workbook_new_opt(file.path().c_str(), &options)};
  if (!book.wb) return platform::Status::of(platform::Fault::sys, 0, "表計算ファイルが作れません");
  lxw_format* date_format = workbook_add_format(book.wb);
  format_set_num_format(date_format, "yyyy-mm-dd");
  lxw_format* header_format = workbook_add_format(book.wb);
  format_set_bold(header_format);
  lxw_worksheet* long_sheet = workbook_add_worksheet(book.wb, kLongSheet);
  lxw_worksheet* wide_sheet = workbook_add_worksheet(book.wb, kWideSheet);
  if (!date_format || !header_format || !long_sheet || !wide_sheet)
    return platform::Status::of(platform::Fault::sys, 0, "表計算ファイルが作れません");

  CellWriter w{date_format};
  write_long(w, long_sheet, header_format, img, r, kept, s);
  write_wide(w, wide_sheet, header_format, img, r, s);
  if (w.e != LXW_NO_ERROR)
    return platform::Status::of(platform::Fault::sys, 0, failed("セル", w.e));

  lxw_workbook* wb = book.wb;
  book.wb = nullptr;
  if (lxw_error c = workbook_close(wb); c != LXW_NO_ERROR)
    return platform::Status::of(platform::Fault::sys, 0, failed("書き出し", c));
  if (int err = file.read_back(bytes))
    return platform::Status::sys(err, "作った表計算ファイルが読めません");
  return platform::Status::ok();
}

}  // namespace lumi_data
