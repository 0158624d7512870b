#include "store/datafile.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/sink.h"
#include "store/fileget.h"
#include "store/import.h"

namespace store {

uint32_t today = 0;
platform::File* fptr = nullptr;
str1 a = {};
char name[machines][51] = {};

namespace {

std::unique_ptr<platform::File> owned;
std::string data_path;

std::string shown_path() { return platform::console_to_cp932_lossy(data_path); }

void report_io(const char* what, const platform::IoResult& r, bool reading) {
  if (r.err)
    platform::outf("\nデータファイルの%sに失敗しました: %s\n", what,
                   platform::errtext(r.err).c_str());
  else
    platform::outf("\nデータファイルの%sが途中で終わりました%s\n", what,
                   reading ? "（ファイルが短すぎます）" : "");
}

bool synced() {
  if (int e = fptr->sync()) {
    platform::outf("\nデータファイルをディスクに書き出せません: %s\n",
                   platform::errtext(e).c_str());
    return false;
  }
  return true;
}

// The names from what was read of the name area: the first `n` bytes.
void names_from(const char* buf, size_t n) {
  for (int m = 0; m < machines; ++m) {
    size_t off = static_cast<size_t>(m) * name_len;
    if (off + name_len > n) break;
    memcpy(name[m], buf + off, name_len);
    name[m][name_len] = 0;
  }
}

// The names from the name area; a name that cannot be read stays empty.
void load_names() {
  memset(name, 0, sizeof name);
  char buf[machines * name_len];
  names_from(buf, fptr->read_at(names_offset, buf, sizeof buf).n);
}

// The name table again after a failed write of the name area, which may
// still have changed the file: the table shows what the file holds. Kept as
// it is when the name area cannot be read whole.
void reload_names() {
  char buf[machines * name_len];
  if (fptr->read_at(names_offset, buf, sizeof buf).ok(sizeof buf)) names_from(buf, sizeof buf);
}

}  // namespace

std::string fresh_content() {
  std::string s(file_size, '\xFF');
  for (int m = 0; m < machines; ++m) memcpy(&s[names_offset + m * name_len], unnamed, name_len);
  return s;
}

void decode(const unsigned char* b, str1& r) {
  for (int m = 0; m < machines; ++m)
    r.kakuritu[m] = static_cast<int16_t>(b[2 * m] | (b[2 * m + 1] << 8));
}

void encode(const str1& r, unsigned char* b) {
  for (int m = 0; m < machines; ++m) {
    uint16_t v = static_cast<uint16_t>(r.kakuritu[m]);
    b[2 * m] = static_cast<unsigned char>(v & 0xFF);
    b[2 * m + 1] = static_cast<unsigned char>(v >> 8);
  }
}

bool startup(std::string& p) {
  fileget(p, "DAT");
  data_path = p;
  int err = 0;
  std::unique_ptr<platform::File> f = platform::open_locked(p, true, err);
  bool empty = false;
  if (f && f->size() == 0) {
    // An empty file holds nothing: made afresh like a missing one.
    f.reset();
    err = ENOENT;
    empty = true;
  }
  if (!f && err == ENOENT) {
    platform::out("データファイルを新規作成します\n");
    std::string content = fresh_content();
    import_old(content);
    int cerr = platform::create_atomically(p, content, empty);
    if (cerr == EEXIST) cerr = 0;  // made by another start meanwhile: use that one
    if (cerr) {
      platform::outf("\nデータファイル'%s'を作成できません: %s\n", shown_path().c_str(),
                     platform::errtext(cerr).c_str());
      return false;
    }
    platform::out("\n");
    f = platform::open_locked(p, true, err);
  }
  if (!f) {
    if (err == EWOULDBLOCK)
      platform::outf("\nデータファイル'%s'は他の lumi が使用中です。\n", shown_path().c_str());
    else
      platform::outf("\nデータファイル'%s'を更新用に開けません: %s\n", shown_path().c_str(),
                     platform::errtext(err).c_str());
    return false;
  }
  int64_t len = f->size();
  if (len != static_cast<int64_t>(file_size)) {
    platform::outf(
        "\nデータファイル'%s'の長さが正しくありません（%lld バイト、正しくは %llu バイト）。\n"
        "ファイルには手を加えずに終了します。\n",
        shown_path().c_str(), static_cast<long long>(len),
        static_cast<unsigned long long>(file_size));
    return false;
  }
  platform::protect_file(p);  // no report is ever written into it
  attach(std::move(f));
  return true;
}

void attach(std::unique_ptr<platform::File> f) {
  owned = std::move(f);
  fptr = owned.get();
  load_names();
}

void shutdown() {
  owned.reset();
  fptr = nullptr;
}

bool read_record(uint32_t d) {
  unsigned char buf[record_size];
  platform::IoResult r = fptr->read_at(uint64_t{d} * record_size, buf, record_size);
  if (d >= total || !r.ok(record_size)) {
    report_io("読み込み", r, true);
    return false;
  }
  decode(buf, a);
  return true;
}

bool write_record(uint32_t d) {
  if (d >= total) return false;
  unsigned char buf[record_size];
  encode(a, buf);
  platform::IoResult r = fptr->write_at(uint64_t{d} * record_size, buf, record_size);
  if (!r.ok(record_size)) {
    report_io("書き込み", r, false);
    return false;
  }
  return synced();
}

bool write_names() {
  char buf[machines * name_len];
  for (int m = 0; m < machines; ++m) memcpy(buf + m * name_len, name[m], name_len);
  platform::IoResult r = fptr->write_at(names_offset, buf, sizeof buf);
  if (!r.ok(sizeof buf)) {
    report_io("書き込み", r, false);
    return false;
  }
  return synced();
}

bool set_name(int m, const char* name22) {
  char old[sizeof name[0]];
  memcpy(old, name[m], sizeof old);
  memcpy(name[m], name22, name_len);
  name[m][name_len] = 0;
  if (write_names()) return true;
  memcpy(name[m], old, sizeof old);
  reload_names();
  return false;
}

bool write_records(uint32_t first, const std::vector<str1>& recs) {
  if (first > total || recs.size() > total - first) return false;
  std::vector<unsigned char> buf(recs.size() * record_size);
  for (size_t i = 0; i < recs.size(); ++i) encode(recs[i], &buf[i * record_size]);
  platform::IoResult r = fptr->write_at(uint64_t{first} * record_size, buf.data(), buf.size());
  if (!r.ok(buf.size())) {
    report_io("書き込み", r, false);
    return false;
  }
  return true;
}

bool sync() { return synced(); }

bool read_records(uint32_t first, uint32_t count, std::vector<str1>& out) {
  if (first > total || count > total - first) {
    platform::IoResult none;
    report_io("読み込み", none, true);
    return false;
  }
  // The records land straight in `out`: on a little-endian machine the
  // file's bytes already are the values.
  static_assert(sizeof(str1) == record_size);
  out.resize(count);
  size_t len = size_t{count} * record_size;
  platform::IoResult r = fptr->read_at(uint64_t{first} * record_size, out.data(), len);
  if (!r.ok(len)) {
    report_io("読み込み", r, true);
    return false;
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (str1& rec : out) {
      unsigned char b[record_size];
      memcpy(b, &rec, record_size);
      decode(b, rec);
    }
  }
  return true;
}

}  // namespace store
