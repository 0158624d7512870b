#include "store/datafile.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/encoding.h"
#include "platform/lock.h"
#include "platform/text.h"
#include "store/import.h"

namespace store {

namespace {

using platform::Fault;

Status io_failure(const char* what, const platform::IoResult& r, bool reading) {
  if (r.err)
    return Status::of(Fault::sys, r.err,
                      platform::format("\nデータファイルの%sに失敗しました: %s", what,
                                       platform::errtext(r.err).c_str()));
  return Status::of(Fault::short_read, 0,
                    platform::format("\nデータファイルの%sが途中で終わりました%s", what,
                                     reading ? "（ファイルが短すぎます）" : ""));
}

}  // namespace

bool Names::named(int m) const { return strcmp(rows_[m], unnamed) != 0; }

void Names::set(int m, const char* name22) {
  memcpy(rows_[m], name22, name_len);
  rows_[m][name_len] = 0;
}

void Names::take_area(const char* area, size_t n) {
  for (int m = 0; m < machines; ++m) {
    size_t off = static_cast<size_t>(m) * name_len;
    if (off + name_len > n) break;
    set(m, area + off);
  }
}

void Names::to_area(char* area) const {
  for (int m = 0; m < machines; ++m) memcpy(area + m * name_len, rows_[m], name_len);
}

void Names::clear() { memset(rows_, 0, sizeof rows_); }

DataFile::~DataFile() = default;

std::string DataFile::shown_path() const { return platform::console_to_cp932_lossy(path_); }

Status DataFile::synced() {
  if (Status s = file_->sync(); !s)
    return Status::of(Fault::sys, s.err(),
                      platform::format("\nデータファイルをディスクに書き出せません: %s",
                                       platform::errtext(s.err()).c_str()));
  return {};
}

// Whether the data file may still be written: once its path names another
// file (moved over it) or none (removed), writes would reach a file no one
// opens again, and another lumi may already be working on the new one.
// The message comes with the first refusal only.
Status DataFile::writable() {
  if (lost_) return Status::of(Fault::refused, 0, "");
  if (file_->in_place()) return {};
  lost_ = true;
  return Status::of(
      Fault::refused, 0,
      platform::format(
          "\nデータファイル'%s'がプログラムの実行中に置き換えられたか削除されました。\n"
          "これ以上は書き込まずに終了します。",
          shown_path().c_str()));
}

// `len` bytes at `off`. A write that fails after part of it landed is
// undone with `was`, the bytes read there before, so that the file holds
// the old bytes or the new ones and never half a value; without `was` the
// part stays.
Status DataFile::put(uint64_t off, const void* buf, size_t len, const void* was) {
  if (Status w = writable(); !w) return w;
  platform::IoResult r = file_->write_at(off, buf, len);
  if (r.ok(len)) return {};
  Status s = io_failure("書き込み", r, false);
  if (r.n > 0 && was) {
    // Only what landed needs undoing, and it fits where it landed.
    platform::IoResult back = file_->write_at(off, was, r.n);
    if (back.n < r.n) {
      int e = back.err ? back.err : EIO;
      s.then(Status::of(Fault::sys, e,
                        platform::format("\nデータファイルを書き込み前の内容に戻せません: %s",
                                         platform::errtext(e).c_str())));
    }
    s.then(synced());
  }
  return s;
}

// The names from the name area; a name that cannot be read stays empty.
void DataFile::load_names() {
  names_.clear();
  char buf[names_size];
  names_.take_area(buf, file_->read_at(names_offset, buf, sizeof buf).n);
}

// The name table again after a failed write of the name area, which may
// still have changed the file: the table shows what the file holds. Kept as
// it is when the name area cannot be read whole.
void DataFile::reload_names() {
  char buf[names_size];
  if (file_->read_at(names_offset, buf, sizeof buf).ok(sizeof buf))
    names_.take_area(buf, sizeof buf);
}

DataFile::Change::Change(DataFile& data) : data_(data) {
  if (data_.changes_ == 0) {
    if (Status s = data_.file_->begin_change(); !s) {
      status_ = Status::of(Fault::sys, s.err(),
                           platform::format("\nデータファイルをロックできません: %s",
                                            platform::errtext(s.err()).c_str()));
      return;
    }
  }
  ++data_.changes_;
}

DataFile::Change::~Change() {
  if (!status_) return;
  if (--data_.changes_ == 0) data_.file_->end_change();
}

Status DataFile::startup(const ProgramFiles& files, const Notice& notice) {
  const std::string& p = files.data();
  path_ = p;
  for (const platform::KeptLeftover& left : platform::remove_leftovers(p))
    notice(platform::format("\n作りかけのデータファイル'%s'を削除できません: %s\n",
                            platform::console_to_cp932_lossy(left.path).c_str(),
                            platform::errtext(left.why.err()).c_str()));
  platform::Holder who = platform::Holder::unknown;
  std::unique_ptr<platform::LockedFile> f;
  Status opened = platform::open_locked(p, platform::Lock::run, f, &who);
  // An empty file holds nothing: made afresh like a missing one, its lock
  // held until the new file, locked too, has taken its place.
  std::unique_ptr<platform::LockedFile> empty;
  uint64_t len = 0;
  if (f && f->size(len) && len == 0) {
    empty = std::move(f);
    opened = platform::sys_error(ENOENT);
  }
  if (!f && opened.err() == ENOENT) {
    notice("データファイルを新規作成します\n");
    std::string content = fresh_content();
    // An old file that cannot be read is told, and the new file is made
    // with what could be read of it.
    if (Status imported = import_old(files.old_data(), content, notice); !imported)
      notice(imported.message() + "\n");
    Status made = platform::create_locked(p, content, empty.get(), f);
    empty.reset();
    if (made.err() == EEXIST) {
      // Made by another start meanwhile: that one is used, if it is free.
      opened = platform::open_locked(p, platform::Lock::run, f, &who);
      made = Status::ok();
    }
    if (!made)
      return Status::of(
          Fault::sys, made.err(),
          platform::format("\nデータファイル'%s'を作成できません: %s", shown_path().c_str(),
                           platform::errtext(made.err()).c_str()));
    notice("\n");
  }
  if (!f) {
    if (opened.fault() == Fault::in_use)
      return Status::of(
          Fault::in_use, EWOULDBLOCK,
          platform::format("\nデータファイル'%s'は%sが使用中です。", shown_path().c_str(),
                           who == platform::Holder::lumi        ? "他の lumi "
                           : who == platform::Holder::lumi_data ? "lumi-data "
                                                                : "他のプログラム"));
    return Status::of(
        Fault::sys, opened.err(),
        platform::format("\nデータファイル'%s'を更新用に開けません: %s", shown_path().c_str(),
                         platform::errtext(opened.err()).c_str()));
  }
  // A length that cannot be found is told as -1.
  const long long have = f->size(len) ? static_cast<long long>(len) : -1;
  if (have != static_cast<long long>(file_size)) {
    // The way back to a copy that lumi-data (beside the data file, as lumi is) keeps.
    const std::string lumi_data =
        platform::console_to_cp932_lossy(path_.substr(0, path_.rfind('/') + 1) + "lumi-data");
    return Status::of(
        Fault::bad_data, 0,
        platform::format(
            "\nデータファイル'%s'の長さが正しくありません（%lld バイト、正しくは %llu バイト）。\n"
            "ファイルには手を加えずに終了します。\n"
            "安全コピーの一覧は %s backups で見られ、%s restore コピーの名前 "
            "でそのコピーに戻せます。",
            shown_path().c_str(), have, static_cast<unsigned long long>(file_size),
            lumi_data.c_str(), lumi_data.c_str()));
  }
  attach(std::move(f));
  path_ = p;
  return {};
}

void DataFile::attach(std::unique_ptr<platform::File> f) {
  changes_ = 0;
  lost_ = false;
  copy_tried_ = false;
  last_day_ = UINT32_MAX;
  path_.clear();
  file_ = std::move(f);
  load_names();
}

void DataFile::close() {
  file_.reset();
  lost_ = false;
  last_day_ = UINT32_MAX;
}

Status DataFile::renew_today() {
  today_ = day_number(clock_());
  if (today_ >= total) return Status::of(Fault::refused, 0, "\n使用期限が切れました。");
  return {};
}

Status DataFile::read_record(uint32_t d, DayRecord& rec) {
  unsigned char buf[record_size];
  platform::IoResult r = file_->read_at(record_offset(d), buf, record_size);
  if (d >= total || !r.ok(record_size)) return io_failure("読み込み", r, true);
  last_day_ = d;
  memcpy(last_bytes_, buf, record_size);
  decode(buf, rec);
  return {};
}

Status DataFile::write_record(uint32_t d, const DayRecord& rec) {
  if (d >= total) return Status::of(Fault::refused, 0, "");
  Change change(*this);
  if (!change.status()) return change.status();
  unsigned char buf[record_size];
  encode(rec, buf);
  if (Status s = put(record_offset(d), buf, record_size, d == last_day_ ? last_bytes_ : nullptr);
      !s)
    return s;
  last_day_ = d;  // the record as the file now holds it
  memcpy(last_bytes_, buf, record_size);
  return synced();
}

// The whole name table to the name area, synced. A write that fails
// halfway is undone with the area as it was.
Status DataFile::write_names() {
  Change change(*this);
  if (!change.status()) return change.status();
  // The name area as it is, for a write that fails halfway to put back.
  char was[names_size];
  platform::IoResult r = file_->read_at(names_offset, was, sizeof was);
  if (!r.ok(sizeof was)) return io_failure("読み込み", r, true);
  char buf[names_size];
  names_.to_area(buf);
  if (Status s = put(names_offset, buf, sizeof buf, was); !s) return s;
  return synced();
}

Status DataFile::set_name(int m, const char* name22) {
  const Names old = names_;
  names_.set(m, name22);
  Status s = write_names();
  if (s) return s;
  names_ = old;
  reload_names();
  return s;
}

Status DataFile::write_records(uint32_t first, const std::vector<DayRecord>& recs,
                               const std::vector<DayRecord>& was) {
  if (first > total || recs.size() > total - first || was.size() != recs.size())
    return Status::of(Fault::refused, 0, "");
  Change change(*this);
  if (!change.status()) return change.status();
  const uint64_t off = record_offset(first);
  const size_t len = recs.size() * record_size;
  // On a little-endian machine the records already are the file's bytes.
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

Status DataFile::sync() { return synced(); }

Status DataFile::read_records(uint32_t first, uint32_t count, std::vector<DayRecord>& out) const {
  if (first > total || count > total - first) return io_failure("読み込み", {}, true);
  // The records land straight in `out`: on a little-endian machine the
  // file's bytes already are the values.
  out.resize(count);
  size_t len = size_t{count} * record_size;
  platform::IoResult r = file_->read_at(record_offset(first), out.data(), len);
  if (!r.ok(len)) return io_failure("読み込み", r, true);
  if constexpr (std::endian::native != std::endian::little) {
    for (DayRecord& rec : out) {
      unsigned char b[record_size];
      memcpy(b, &rec, record_size);
      decode(b, rec);
    }
  }
  return {};
}

Status DataFile::view_records(uint32_t count, RecordView& out) const {
  out.map_.reset();
  out.recs_ = {};
  if (count > total) return io_failure("読み込み", {}, true);
  const size_t len = size_t{count} * record_size;
  // Only a file that holds every record asked for is mapped: a page past
  // its end could not be read. The file's bytes are the values only on a
  // little-endian machine.
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t have = 0;
    if (count > 0 && file_->size(have) && have >= len) {
      out.map_ = file_->map(len);
      if (out.map_) {
        out.copy_.clear();
        out.recs_ = {reinterpret_cast<const DayRecord*>(out.map_->data()), count};
        return {};
      }
    }
  }
  Status s = read_records(0, count, out.copy_);
  if (s) out.recs_ = out.copy_;
  return s;
}

Status RecordView::intact() const {
  if (map_ && !map_->intact()) return io_failure("読み込み", {}, true);
  return {};
}

}  // namespace store
