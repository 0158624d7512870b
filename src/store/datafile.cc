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
bool lost_file = false;

// The day record read or written last, as the file holds it: what a failed
// write of it puts back.
uint32_t last_day = UINT32_MAX;
unsigned char last_bytes[record_size];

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

// Whether the data file may still be written: once its path names another
// file (moved over it) or none (removed), writes would reach a file no one
// opens again, and another lumi may already be working on the new one.
bool writable() {
  if (lost_file) return false;
  if (fptr->in_place()) return true;
  lost_file = true;
  platform::outf(
      "\nデータファイル'%s'がプログラムの実行中に置き換えられたか削除されました。\n"
      "これ以上は書き込まずに終了します。\n",
      shown_path().c_str());
  return false;
}

// `len` bytes at `off`. A write that fails after part of it landed is
// undone with `was`, the bytes read there before, so that the file holds
// the old bytes or the new ones and never half a value; without `was` the
// part stays.
bool put(uint64_t off, const void* buf, size_t len, const void* was) {
  if (!writable()) return false;
  platform::IoResult r = fptr->write_at(off, buf, len);
  if (r.ok(len)) return true;
  report_io("書き込み", r, false);
  if (r.n > 0 && was) {
    // Only what landed needs undoing, and it fits where it landed.
    platform::IoResult back = fptr->write_at(off, was, r.n);
    if (back.n < r.n)
      platform::outf("\nデータファイルを書き込み前の内容に戻せません: %s\n",
                     platform::errtext(back.err ? back.err : EIO).c_str());
    (void)synced();  // a failure is reported
  }
  return false;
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
  for (const auto& [left, e] : platform::remove_leftovers(p))
    platform::outf("\n作りかけのデータファイル'%s'を削除できません: %s\n",
                   platform::console_to_cp932_lossy(left).c_str(), platform::errtext(e).c_str());
  int err = 0;
  std::unique_ptr<platform::File> f = platform::open_locked(p, true, err);
  // An empty file holds nothing: made afresh like a missing one, its lock
  // held until the new file, locked too, has taken its place.
  std::unique_ptr<platform::File> empty;
  if (f && f->size() == 0) {
    empty = std::move(f);
    err = ENOENT;
  }
  if (!f && err == ENOENT) {
    platform::out("データファイルを新規作成します\n");
    std::string content = fresh_content();
    import_old(content);
    int cerr = 0;
    f = platform::create_locked(p, content, empty.get(), cerr);
    empty.reset();
    if (cerr == EEXIST) {
      // Made by another start meanwhile: that one is used, if it is free.
      f = platform::open_locked(p, true, err);
      cerr = 0;
    }
    if (cerr) {
      platform::outf("\nデータファイル'%s'を作成できません: %s\n", shown_path().c_str(),
                     platform::errtext(cerr).c_str());
      return false;
    }
    platform::out("\n");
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

const std::string& data_file_path() { return data_path; }

void attach(std::unique_ptr<platform::File> f) {
  lost_file = false;
  last_day = UINT32_MAX;
  owned = std::move(f);
  fptr = owned.get();
  load_names();
}

void shutdown() {
  owned.reset();
  fptr = nullptr;
  lost_file = false;
  last_day = UINT32_MAX;
}

bool read_record(uint32_t d) {
  unsigned char buf[record_size];
  platform::IoResult r = fptr->read_at(uint64_t{d} * record_size, buf, record_size);
  if (d >= total || !r.ok(record_size)) {
    report_io("読み込み", r, true);
    return false;
  }
  last_day = d;
  memcpy(last_bytes, buf, record_size);
  decode(buf, a);
  return true;
}

bool write_record(uint32_t d) {
  if (d >= total) return false;
  unsigned char buf[record_size];
  encode(a, buf);
  if (!put(uint64_t{d} * record_size, buf, record_size, d == last_day ? last_bytes : nullptr))
    return false;
  last_day = d;  // the record as the file now holds it
  memcpy(last_bytes, buf, record_size);
  return synced();
}

bool write_names() {
  // The name area as it is, for a write that fails halfway to put back.
  char was[machines * name_len];
  platform::IoResult r = fptr->read_at(names_offset, was, sizeof was);
  if (!r.ok(sizeof was)) {
    report_io("読み込み", r, true);
    return false;
  }
  char buf[machines * name_len];
  for (int m = 0; m < machines; ++m) memcpy(buf + m * name_len, name[m], name_len);
  return put(names_offset, buf, sizeof buf, was) && synced();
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

bool write_records(uint32_t first, const std::vector<str1>& recs, const std::vector<str1>& was) {
  if (first > total || recs.size() > total - first || was.size() != recs.size()) return false;
  const uint64_t off = uint64_t{first} * record_size;
  const size_t len = recs.size() * record_size;
  // On a little-endian machine the records already are the file's bytes.
  static_assert(sizeof(str1) == record_size);
  if constexpr (std::endian::native == std::endian::little) {
    return put(off, recs.data(), len, was.data());
  } else {
    std::vector<unsigned char> buf(len), old(len);
    for (size_t i = 0; i < recs.size(); ++i) {
      encode(recs[i], &buf[i * record_size]);
      encode(was[i], &old[i * record_size]);
    }
    return put(off, buf.data(), len, old.data());
  }
}

bool lost() { return lost_file; }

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
