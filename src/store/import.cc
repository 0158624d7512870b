#include "store/import.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/plainfile.h"
#include "platform/text.h"
#include "store/datafile.h"

namespace store {

namespace {

// The previous version's file: the day records of 1995-01-01 to
// 1999-12-31 in the same layout as ours, then the same name area.
//
//   offset 0       1826 x 132 bytes     day records 0..1825
//   offset 241032  66 x 22 bytes        machine names 0..65
//   length 242484
//
// Nothing behind the name area is read.
constexpr size_t old_names_offset = size_t{old_file_days} * record_size;
constexpr size_t old_size = old_names_offset + machines * name_len;

// An old name at its fixed place. NUL and line-feed bytes, which a name
// may not hold, become blanks; a name left with nothing but blanks is no
// name at all.
void take_name(std::string_view old, char* to) {
  bool blank = true;
  for (int k = 0; k < name_len; ++k) {
    char c = old[k];
    if (c == '\0' || c == '\n') c = ' ';
    if (c != ' ') blank = false;
    to[k] = c;
  }
  if (blank) memcpy(to, unnamed, name_len);
}

}  // namespace

Status import_old(const std::string& old_name, std::string& content, const Notice& notice) {
  using platform::Fault;
  // Opened without blocking: a FIFO of that name would hold the first start
  // up for ever.
  platform::PlainFile f = platform::open_plain(old_name, O_RDONLY, true);
  if (!f.open()) {
    // A missing old file is the usual case and is not worth a word; one
    // that is there but cannot be read is, since the import runs only now.
    using platform::Found;
    if (f.found == Found::missing) return {};
    int e = f.found == Found::directory ? EISDIR : f.found == Found::other ? 0 : f.failure.err();
    return Status::of(
        Fault::sys, e,
        platform::format("旧データファイル'%s'を開けません: %s\n旧データは読み込まずに作成します",
                         old_name.c_str(),
                         f.found == Found::other ? "通常のファイルではありません"
                                                 : platform::errtext(e).c_str()));
  }
  notice(platform::format("旧データファイル'%s'を読み込みます\n", old_name.c_str()));

  std::string old(old_size, '\0');
  platform::IoResult r = f.read(old.data(), old.size());
  (void)f.close();  // a read-only file: what was read is what counts

  // Only whole records and whole names are taken; the rest stays as the
  // fresh file has it: no entry, no name.
  uint32_t days = static_cast<uint32_t>(std::min(r.n, old_names_offset) / record_size);
  memcpy(content.data(), old.data(), size_t{days} * record_size);
  int names = r.n > old_names_offset ? static_cast<int>((r.n - old_names_offset) / name_len) : 0;
  for (int m = 0; m < names; ++m)
    take_name(std::string_view(old).substr(old_names_offset + m * name_len, name_len),
              &content[names_offset + m * name_len]);

  if (r.n < old_size) {
    std::string why =
        r.err ? platform::format("旧データファイル'%s'の読み込みに失敗しました: %s\n",
                                 old_name.c_str(), platform::errtext(r.err).c_str())
              : platform::format(
                    "旧データファイル'%s'は途中で終わっています（%zu バイト、正しくは %zu "
                    "バイト）\n",
                    old_name.c_str(), r.n, old_size);
    why += platform::format(
        "日々のデータは %u 日分のうち %u 日分、登録名は %d 台分のうち %d 台分を読み込みました\n"
        "読み込めなかった日はデータなし、台は登録名なしになります",
        old_file_days, days, machines, names);
    return Status::of(r.err ? Fault::sys : Fault::short_read, r.err, why);
  }
  return {};
}

}  // namespace store
