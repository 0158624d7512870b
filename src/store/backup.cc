/*
 * Makes, lists, reads and thins out the timestamped copies of one data file. The file names are
 * the only index: copy_name writes the time and number that parse_copy_name reads back, so the two
 * must change together. make_copy drives the rest: it prepares the folder, reuses the newest copy
 * or writes a new one, then lists again, closes modes and removes what copies_to_remove picks.
 * That choice, and the search for the newest copy, rely on the order in which list_copies sorts.
 */
#include "store/backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <tuple>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/modes.h"
#include "platform/newfile.h"
#include "platform/plainfile.h"
#include "store/datafile.h"
#include "store/image.h"
#include "store/packed.h"

namespace store {

namespace {

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// LUMI.DAT as "LUMI" and ".DAT".
std::pair<std::string, std::string> split_name(const std::string& name) {
  // The first dot splits, so A.B.DAT gives "A" and ".B.DAT". A name with no dot, or one starting
  // with a dot, is all stem and has an empty extension.
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

bool digits(std::string_view s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// stoi throws on anything that is not a number or does not fit, so callers check with digits()
// first and pass at most four characters.
int num(std::string_view s) { return std::stoi(std::string(s)); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; real_time tests the month before it calls this.
int month_days(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// A date and time a clock could have shown: no 2030-01-00, no 00:99:98.
bool real_time(const platform::LocalTime& t) {
  return t.year >= 1970 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= month_days(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// A copy's name without the data file's extension and the compression's:
// "LUMI-20261220-213005" or "LUMI-20261220-213005-2"; empty for a name
// that is not one.
std::string_view stem_of(const std::string& data_name, std::string_view name, bool& packed) {
  // The result is a view into `name`, so the caller's string must outlive it.
  auto [stem, ext] = split_name(data_name);
  packed = false;
  if (name.ends_with(companion_ext)) return {};  // another program's file beside a copy
  // Tested before the plain extension: for a data file without one, `ext` is empty and every name
  // ends with it, so the compressed ending would be left on the stem.
  if (name.ends_with(ext + std::string(packed_ext))) {
    packed = true;
    name.remove_suffix(ext.size() + packed_ext.size());
  } else if (name.ends_with(ext)) {
    name.remove_suffix(ext.size());
  } else {
    return {};
  }
  // The dash keeps the copies of LUMI2.DAT apart from those of LUMI.DAT, and lets parse_copy_name
  // cut off the stem and one more character without a check.
  if (!name.starts_with(stem + "-")) return {};
  return name;
}

// Reads a copy's name back: true with its time and number when `name` is
// one made for the data file `data_name`.
bool parse_copy_name(const std::string& data_name, const std::string& name, Copy& c) {
  const std::string stem = split_name(data_name).first;
  std::string_view n = stem_of(data_name, name, c.packed);
  if (n.empty()) return false;
  n.remove_prefix(stem.size() + 1);
  // YYYYMMDD-HHMMSS, then -N for the later copies of one second
  if (n.size() < 15 || !digits(n.substr(0, 8), 8) || n[8] != '-' || !digits(n.substr(9, 6), 6))
    return false;
  c.seq = 0;
  if (n.size() > 15) {
    // From 20261220-213005-12 this leaves "-12", which gives 12. The number has one to four digits
    // and no leading zero, so -0 and -01 are refused, as copy_name writes neither.
    std::string_view rest = n.substr(15);
    if (rest.size() < 2 || rest[0] != '-' || rest.size() > 5 ||
        !digits(rest.substr(1), rest.size() - 1) || rest[1] == '0')
      return false;
    c.seq = num(rest.substr(1));
  }
  c.when = {num(n.substr(0, 4)), num(n.substr(4, 2)),  num(n.substr(6, 2)),
            num(n.substr(9, 2)), num(n.substr(11, 2)), num(n.substr(13, 2))};
  // A name of the right shape with an impossible date is still listed, but undated: it sorts last
  // and is never picked for removal.
  c.dated = real_time(c.when);
  c.name = name;
  return true;
}

// False sorts before true, so `!c.dated` puts the dated copies first. The number is compared as an
// integer, which places -10 after -2, and the name settles ties such as a compressed and an
// uncompressed copy of one moment.
auto order(const Copy& c) {
  const platform::LocalTime& t = c.when;
  return std::make_tuple(!c.dated, t.year, t.month, t.day, t.hour, t.minute, t.second, c.seq,
                         c.name);
}

auto time_order(const platform::LocalTime& t) {
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Signed, unlike daycalc's result, so that two day numbers can be subtracted and compared with a
// limit.
int32_t day_number(const platform::LocalTime& t) {
  return static_cast<int32_t>(daycalc(static_cast<int16_t>(t.year), static_cast<int16_t>(t.month),
                                      static_cast<int16_t>(t.day)));
}

// Months run on across the new year: 2026-12 gives 24323 and 2027-01 gives 24324.
int32_t month_number(const platform::LocalTime& t) { return t.year * 12 + t.month - 1; }

// The two copies last read, for comparing neighbours without reading one
// twice: a read takes the place of the one used longer ago.
class Contents {
 public:
  // The copy's bytes, or nullptr when it holds no whole data file.
  const std::string* of(const Copy& c) {
    for (int i = 0; i < 2; ++i)
      if (slots_[i].path == c.path) return use(i);
    Slot& s = slots_[older_];
    // The path is stored even when the read fails, so a damaged copy is remembered as such and not
    // read again while it holds the slot.
    s.path = c.path;
    s.ok = read_copy(c.path, "", s.bytes).is_ok();
    return use(older_);
  }

 private:
  const std::string* use(int i) {
    // The slot just used is spared by the next read, so the pointers from two calls in a row are
    // valid together; a third call may overwrite the first one's bytes.
    older_ = 1 - i;
    return slots_[i].ok ? &slots_[i].bytes : nullptr;
  }
  struct Slot {
    std::string path, bytes;
    bool ok = false;
  };
  Slot slots_[2];
  int older_ = 0;
};

// Whether the files at `a` and `b` hold the same bytes; two that are both
// missing do too.
bool same_contents(const std::string& a, const std::string& b) {
  platform::Fs& fs = platform::fs();
  std::unique_ptr<platform::Handle> fa, fb;
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the S_ISREG test
  // below then turns it away.
  const platform::Status ea = fs.open(a, O_RDONLY | O_NONBLOCK, 0, fa);
  const platform::Status eb = fs.open(b, O_RDONLY | O_NONBLOCK, 0, fb);
  // Only ENOENT on both sides counts as alike. Any other failure to open makes the files differ,
  // so that doubt leads to keeping a copy.
  bool same = !fa && !fb && ea.err() == ENOENT && eb.err() == ENOENT;
  struct stat sa, sb;
  if (fa && fb && fa->stat(sa) && fb->stat(sb) && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
      sa.st_size == sb.st_size) {
    static constexpr size_t kChunk = 1 << 16;
    std::string ba(kChunk, '\0'), bb(kChunk, '\0');
    same = true;
    // Files of 70000 bytes take two rounds, of 65536 and 4464 bytes; two empty files take none and
    // are the same.
    for (uint64_t off = 0; same && off < static_cast<uint64_t>(sa.st_size); off += kChunk) {
      platform::IoResult ra = fa->read_at(static_cast<int64_t>(off), ba.data(), kChunk);
      platform::IoResult rb = fb->read_at(static_cast<int64_t>(off), bb.data(), kChunk);
      // Demanding `n > 0` ends the loop as a difference when both files have shrunk since their
      // sizes were taken.
      same = !ra.err && !rb.err && ra.n == rb.n && ra.n > 0 &&
             std::string_view(ba.data(), ra.n) == std::string_view(bb.data(), rb.n);
    }
  }
  return same;
}

// Makes the folder for copies where it is missing, no more open than the
// data file and, where this process may, the data file's owner's.
platform::Status make_folder(const std::string& dir, const struct stat* data) {
  mode_t mode = data ? platform::folder_mode(data->st_mode) : (0777 & ~platform::current_umask());
  if (platform::Status s = platform::fs().mkdir(dir, mode); !s) {
    // An existing folder keeps its mode and owner. The same error comes back when a plain file has
    // this name, and then listing the folder is what makes make_copy fail.
    if (s.err() == EEXIST) return platform::Status::ok();
    return platform::Status::sys(s.err(), "フォルダ" + shown_path(dir) + "を作れません");
  }
  std::unique_ptr<platform::Handle> made;
  // Owner and mode are set through a handle on the folder itself; O_NOFOLLOW refuses a link at
  // that path. If the open fails, the folder stays as mkdir made it.
  if (platform::fs().open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, made)) {
    if (data) platform::take_owner(*made, *data);
    (void)made->chmod(mode);  // exactly: mkdir's mode went through the umask
  }
  // The new folder's entry lives in its parent, so the parent is what gets synced.
  return platform::sync_dir(platform::dir_of(dir));
}

// Closes a copy more open than the data file (made before copies followed
// its mode, or before it was closed itself) to match. Never through a link.
void close_to(const Copy& c, mode_t data_mode) {
  // With a data file of 0640 this is 0026. A copy of 0644 shares the bit 0004 with it and becomes
  // 0640; one of 0600 shares none and is left alone.
  const mode_t closed = 0666 & ~data_mode;  // read and write bits the data file denies
  if ((c.mode & closed) == 0) return;
  std::unique_ptr<platform::Handle> f;
  if (!platform::fs().open(c.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, f)) return;
  struct stat st;
  // The mode is read again from the open file, since `c.mode` dates from the listing. Execute bits
  // are not touched, and a failed chmod is ignored because the copy itself is still good to use.
  if (f->stat(st) && S_ISREG(st.st_mode)) (void)f->chmod(st.st_mode & 07777 & ~closed);
}

}  // namespace

std::string backup_dir(const std::string& data_path) {
  return platform::dir_of(data_path) + "/backup";
}

std::string copy_name(const std::string& data_name, const platform::LocalTime& t, int seq) {
  auto [stem, ext] = split_name(data_name);
  char stamp[64];
  // With an empty `data_name` the result is the stamp alone, which next_sequence uses to build the
  // start of a name.
  snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  std::string stamped = stem + stamp;
  if (seq > 0) stamped += "-" + std::to_string(seq);
  return stamped + ext;
}

std::string companion_path(const std::string& data_path, const std::string& copy_path,
                           std::string_view ext) {
  bool packed = false;
  const std::string copy_name = base_of(copy_path);
  std::string_view stem = stem_of(base_of(data_path), copy_name, packed);
  // An empty result means the name is not built on the data file's stem, and callers must not
  // treat it as a path. Only the stem and the endings are checked here, not the date.
  if (stem.empty()) return "";
  return platform::dir_of(copy_path) + "/" + std::string(stem) + std::string(ext);
}

bool after(const Copy& c, const platform::LocalTime& now) {
  // The number within the second plays no part, so a copy made in the same second as `now` is not
  // after it.
  return c.dated && time_order(c.when) > time_order(now);
}

platform::Status list_copies(const std::string& data_path, const std::string& dir,
                             std::vector<Copy>& out) {
  out.clear();
  std::vector<std::string> names;
  if (platform::Status s = platform::fs().list(dir, names); !s) {
    // No folder yet is the normal state before the first copy, so it gives an empty list and no
    // failure.
    if (s.err() == ENOENT) return platform::Status::ok();
    return platform::Status::sys(s.err(), "フォルダ" + shown_path(dir) + "を読めません");
  }
  const std::string data_name = base_of(data_path);
  for (const std::string& entry : names) {
    Copy c;
    if (!parse_copy_name(data_name, entry, c)) continue;
    c.path = dir + "/" + c.name;
    struct stat st;
    // An entry that vanished since the listing, or that is not a regular file, is skipped without
    // failing the whole list.
    if (!platform::fs().stat(c.path, st) || !S_ISREG(st.st_mode)) continue;
    c.size = st.st_size;
    c.mode = st.st_mode & 07777;
    out.push_back(std::move(c));
  }
  std::sort(out.begin(), out.end(),
            [](const Copy& a, const Copy& b) { return order(a) < order(b); });
  return platform::Status::ok();
}

std::vector<size_t> copies_to_remove(const std::vector<Copy>& copies,
                                     const platform::LocalTime& now,
                                     const std::vector<std::string>& keep,
                                     const std::function<bool(const Copy&, const Copy&)>& same) {
  std::vector<size_t> past;  // newest first
  // `i-- > 0` counts an unsigned index down to 0 without wrapping. As the input is sorted oldest
  // first, `past` comes out newest first, which the three rules below depend on.
  for (size_t i = copies.size(); i-- > 0;)
    if (copies[i].dated && !after(copies[i], now)) past.push_back(i);
  std::vector<bool> kept(copies.size(), false);
  size_t distinct = 0;
  // Each copy is compared with its next newer neighbour, kept or not, so a run of equal copies
  // keeps its newest. Contents A A B A, from the newest back, keep the first, third and fourth.
  for (size_t k = 0; k < past.size() && distinct < keep_copies; ++k)
    if (k == 0 || !same(copies[past[k - 1]], copies[past[k]])) {
      kept[past[k]] = true;
      ++distinct;
    }
  const int32_t today = day_number(now), month = month_number(now);
  std::set<int32_t> days, months;
  for (size_t i : past) {
    int32_t d = day_number(copies[i].when), m = month_number(copies[i].when);
    // insert succeeds once per day, and the newest copy of a day comes first, so that one is kept.
    // A copy 29 days old is inside the window, one of 30 days is outside; the limit is tested
    // first so that older days never enter the set.
    if (today - d < keep_days && days.insert(d).second) kept[i] = true;
    // In December 2026 this reaches back to January 2026, 11 months before; December 2025 is 12
    // months away and falls out.
    if (month - m < keep_months && months.insert(m).second) kept[i] = true;
    // Paths are compared as text, so `keep` must spell them the way list_copies does; copies_kept
    // sees to that.
    if (std::find(keep.begin(), keep.end(), copies[i].path) != keep.end()) kept[i] = true;
  }
  std::vector<size_t> gone;
  for (size_t i : past)
    if (!kept[i]) gone.push_back(i);
  // Back to ascending order, the order of the indices in `copies`.
  std::sort(gone.begin(), gone.end());
  return gone;
}

namespace {

// A copy opened for reading when it is a plain file (`shown` names it in
// the messages); a FIFO or a device is never opened.
platform::Status open_copy(const std::string& path, const std::string& shown,
                           platform::PlainFile& f) {
  f = platform::open_plain(path, O_RDONLY, true);
  switch (f.found) {
    case platform::Found::file:
      return platform::Status::ok();
    case platform::Found::missing:
      return platform::Status::sys(ENOENT, shown + "を開けません");
    case platform::Found::failed:
      return platform::Status::sys(f.failure.err(), shown + "を開けません");
    default:
      return platform::Status::bad_data(shown + "は普通のファイルではありません");
  }
}

}  // namespace

platform::Status copy_length(const std::string& path, int64_t& length, bool& packed,
                             int64_t& size) {
  // Set before anything can fail, so the caller finds -1 and not an old value after an error.
  length = size = -1;
  packed = false;
  platform::PlainFile f;
  if (platform::Status s = open_copy(path, "安全コピー" + shown_path(path), f); !s) return s;
  size = f.st.st_size;
  // A frame's head is at most 18 bytes.
  char head[18];
  platform::IoResult r = f.handle().read_at(0, head, sizeof head);
  if (r.err) return platform::Status::sys(r.err, "安全コピー" + shown_path(path) + "を読めません");
  // A file shorter than 18 bytes gives a shorter view, so no unset bytes of `head` are looked at.
  std::string_view h(head, r.n);
  packed = is_packed(h);
  // An uncompressed copy reports its size even when that is wrong for a data file; this function
  // measures and read_copy judges. A compressed one above the bound keeps the length -1.
  if (!packed) {
    length = size;
  } else if (static_cast<uint64_t>(size) <= packed_bound(file_size)) {
    length = packed_length(h);
  }
  return platform::Status::ok();
}

platform::Status read_copy(const std::string& path, const std::string& shown_as,
                           std::string& bytes) {
  bytes.clear();
  const std::string shown = shown_as.empty() ? "安全コピー" + shown_path(path) : shown_as;
  platform::PlainFile f;
  if (platform::Status s = open_copy(path, shown, f); !s) return s;
  const struct stat& st = f.st;
  char head[18];
  platform::IoResult r = f.handle().read_at(0, head, sizeof head);
  if (r.err) return platform::Status::sys(r.err, shown + "を読み込めません");
  std::string_view h(head, r.n);
  auto wrong_length = [&](int64_t len) {
    return platform::Status::bad_data(shown + "の長さが正しくありません（" + std::to_string(len) +
                                      " バイト、正しくは " + std::to_string(file_size) +
                                      " バイト）");
  };
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Each branch checks the size before it allocates, so a huge file under a copy's name cannot
  // claim more memory than packed_bound(file_size).
  if (!is_packed(h)) {
    if (size != file_size) return wrong_length(st.st_size);
    bytes.assign(file_size, '\0');
  } else {
    if (size > packed_bound(file_size))
      return platform::Status::bad_data(shown + "は圧縮した安全コピーとしては大きすぎます（" +
                                        std::to_string(size) + " バイト）");
    int64_t len = packed_length(h);
    // A negative length means the head does not tell it. Such a copy goes on to unpack, which is
    // given the expected size.
    if (len >= 0 && static_cast<uint64_t>(len) != file_size) return wrong_length(len);
    bytes.assign(size, '\0');
  }
  r = f.handle().read_at(0, bytes.data(), bytes.size());
  if (r.err) return platform::Status::sys(r.err, shown + "を読み込めません");
  // The file can have become shorter between the stat and this read.
  if (r.n != bytes.size())
    return platform::Status::short_read(shown + "の読み込みが途中で終わりました");
  // `h` still looks at `head`, not at `bytes`, so it stays valid when `bytes` is moved away to
  // free it for unpack's output.
  if (is_packed(h)) {
    std::string packed = std::move(bytes);
    return unpack(packed, file_size, shown, bytes);
  }
  return platform::Status::ok();
}

namespace {

// The sequence number of a copy made at `when`: after the copies made in
// the same second, and after any file another program left under such a
// name.
int next_sequence(const std::string& dir, const std::string& data_name,
                  const platform::LocalTime& when) {
  int seq = 0;
  std::vector<std::string> names;
  if (!platform::fs().list(dir, names)) return seq;
  // For LUMI.DAT this is "LUMI-20261220-213005", whatever extension follows, so a companion left
  // without its copy also takes up its number.
  const std::string head = split_name(data_name).first + copy_name("", when, 0);
  for (const std::string& entry : names) {
    std::string_view n = entry;
    if (!n.starts_with(head)) continue;
    n.remove_prefix(head.size());
    if (n.empty() || n[0] == '.') {
      seq = std::max(seq, 1);
    } else if (n[0] == '-') {
      size_t end = n.find('.');
      std::string_view k = n.substr(1, end == std::string_view::npos ? n.npos : end - 1);
      // "-2.DAT.zst" gives k = "2" and so at least 3. Taking the highest number plus one, not the
      // first gap, keeps later copies sorting later even after the early ones of a second were
      // removed.
      if (!k.empty() && k.size() <= 4 && digits(k, k.size())) seq = std::max(seq, num(k) + 1);
    }
  }
  return seq;
}

// The copies that stay whatever their age: the one just made or found,
// and the one being restored, which may have been named by another path.
std::vector<std::string> copies_kept(const std::vector<Copy>& all, const std::string& made,
                                     const std::string& keep) {
  std::vector<std::string> kept = {made};
  struct stat keep_st;
  if (keep.empty() || !platform::fs().stat(keep, keep_st)) return kept;
  for (const Copy& c : all) {
    struct stat st;
    // Comparing the files and not the paths finds the copy through a relative path or a link too;
    // the listed spelling is what gets stored.
    if (platform::fs().stat(c.path, st) && platform::same_file(st, keep_st)) kept.push_back(c.path);
  }
  return kept;
}

// Removes the copies that no rule keeps, with their companions.
void remove_old_copies(const std::string& data_path, const std::string& dir,
                       const platform::LocalTime& when, const std::vector<Copy>& all,
                       const std::vector<std::string>& kept, Contents& contents) {
  std::vector<size_t> gone =
      copies_to_remove(all, when, kept, [&](const Copy& newer, const Copy& older) {
        // A copy that cannot be read counts as different from its neighbours, so it is never
        // dropped as a duplicate. The newer one is read first, and both pointers stay valid
        // because Contents holds two.
        const std::string* a = contents.of(newer);
        const std::string* b = a ? contents.of(older) : nullptr;
        return b && *a == *b &&
               same_contents(companion_path(data_path, newer.path),
                             companion_path(data_path, older.path));
      });
  // A file that cannot be removed is no failure; it is listed and judged again when the next copy
  // is made.
  for (size_t i : gone) {
    (void)platform::fs().unlink(all[i].path);
    std::string companion = companion_path(data_path, all[i].path);
    if (!companion.empty()) (void)platform::fs().unlink(companion);
  }
  if (!gone.empty()) (void)platform::sync_dir(dir);
}

}  // namespace

platform::Status make_copy(const std::string& data_path, std::string_view bytes,
                           const std::string& dir, const platform::LocalTime& when, MadeCopy& made,
                           const std::string& keep,
                           const std::function<bool(const std::string&)>& holds_companion) {
  made = {};
  struct stat data_st;
  // The data file is looked at only for its mode and owner, as the contents come in `bytes`;
  // without it the umask decides the modes.
  const bool have_data = platform::fs().stat(data_path, data_st).is_ok();
  if (platform::Status s = make_folder(dir, have_data ? &data_st : nullptr); !s) return s;
  const std::string data_name = base_of(data_path);
  std::vector<Copy> before;
  if (platform::Status s = list_copies(data_path, dir, before); !s) return s;
  // The newest copy holds this already: another would only push an older,
  // different one out.
  Contents contents;
  // Searching from the back passes over undated copies and those dated after `when`, which sort
  // behind the one wanted.
  auto newest = std::find_if(before.rbegin(), before.rend(),
                             [&](const Copy& c) { return c.dated && !after(c, when); });
  if (newest != before.rend()) {
    // The bytes read here stay in `contents`, so remove_old_copies need not read this copy again
    // for its first comparison.
    const std::string* b = contents.of(*newest);
    if (b && *b == bytes && (!holds_companion || holds_companion(newest->path)))
      made.path = newest->path;
  }
  if (made.path.empty()) {
    const int seq = next_sequence(dir, data_name, when);
    const std::string packed = pack(bytes);
    const mode_t mode =
        have_data ? platform::copy_mode(data_st.st_mode) : (0666 & ~platform::current_umask());
    // The name is built anew for each `n`, counting on from the first number that looked free.
    platform::Status s = platform::create_new(
        dir, [&](int n) { return copy_name(data_name, when, seq + n) + std::string(packed_ext); },
        packed, mode, have_data ? &data_st : nullptr, made.path);
    if (!s) return s;
    made.fresh = true;
  }
  std::vector<Copy> all;
  // The copy exists by now, so a failed listing only skips the tidying and the call still
  // succeeds.
  if (!list_copies(data_path, dir, all).is_ok()) return platform::Status::ok();
  if (have_data)
    for (const Copy& c : all) close_to(c, data_st.st_mode);
  remove_old_copies(data_path, dir, when, all, copies_kept(all, made.path, keep), contents);
  return platform::Status::ok();
}

}  // namespace store
