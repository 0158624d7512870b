/*
 * Holds a whole data file in memory as an Image and writes it back by putting a new file in its
 * place. open_data fills a HeldData with path, file and image; write_data needs that file still
 * held, and moves file and image on once a new one is there. read_data gives the bytes at whatever
 * length they have, while open_data goes through read_image, which insists on file_size. Failures
 * come back as a Status with the text to show.
 */
#include "store/image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/encoding.h"
#include "platform/newfile.h"

namespace store {

Image::Image() : bytes_(fresh_content()) {}

// Another length is refused and the old content kept, so `bytes_` has file_size bytes at all times
// and offsets into it need no check of their own.
bool Image::assign(std::string bytes) {
  if (bytes.size() != file_size) return false;
  bytes_ = std::move(bytes);
  return true;
}

// Empty for an unnamed machine, and also for a name made up of spaces alone.
std::string_view Image::shown_name(int m) const {
  if (!named(m)) return {};
  std::string_view n = name(m);
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  return n;
}

// Longer text is cut at name_len bytes and shorter text filled with spaces: "ABC" gets 19 of them.
void Image::set_name(int m, std::string_view text) {
  std::string padded(text.substr(0, name_len));
  padded.resize(name_len, ' ');
  memcpy(&bytes_[name_offset(m)], padded.data(), name_len);
}

bool Image::has_values(uint32_t day) const {
  for (int m = 0; m < machines; ++m)
    if (value(day, m) != no_entry) return true;
  return false;
}

std::string shown_path(const std::string& path) {
  return "'" + platform::console_to_cp932_lossy(path) + "'";
}

// On a failure `bytes` may already be resized or partly filled, so callers must not use it then.
platform::Status read_whole(platform::File& f, const std::string& shown, std::string& bytes) {
  uint64_t len = 0;
  if (platform::Status s = f.size(len); !s)
    return platform::Status::sys(s.err(), shown + "の長さが分かりません");
  bytes.assign(static_cast<size_t>(len), '\0');
  platform::IoResult r = f.read_at(0, bytes.data(), bytes.size());
  if (r.err) return platform::Status::sys(r.err, shown + "を読み込めません");
  if (r.n != bytes.size())
    return platform::Status::short_read(shown + "の読み込みが途中で終わりました");
  return platform::Status::ok();
}

platform::Status read_image(platform::File& f, const std::string& shown, Image& img) {
  std::string bytes;
  if (platform::Status s = read_whole(f, shown, bytes); !s) return s;
  // Taken before the move, since the message needs the length afterwards.
  size_t len = bytes.size();
  if (!img.assign(std::move(bytes)))
    return platform::Status::bad_data(shown + "の長さが正しくありません（" + std::to_string(len) +
                                      " バイト、正しくは " + std::to_string(file_size) +
                                      " バイト）");
  return platform::Status::ok();
}

std::string in_use_text(const std::string& shown, platform::Holder who, bool reading) {
  using platform::Holder;
  if (reading) {
    if (who == Holder::lumi)
      return shown + "は lumi が書き込み中です。しばらくしてからもう一度実行してください";
    if (who == Holder::lumi_data) return shown + "は lumi-data が書き換え中です";
    return shown + "は他のプログラムが書き換え中です";
  }
  if (who == Holder::lumi)
    return shown + "は lumi が使用中です（lumi を終えてから実行してください）";
  if (who == Holder::lumi_data) return shown + "は lumi-data が使用中です";
  return shown + "は他のプログラムが使用中です";
}

std::string beside_lumi_text() {
  return "lumi の実行中に読んだので、これより後に lumi で入力された値は含まれません";
}

namespace {

const char kData[] = "データファイル";

// The locked opening of the data file as lumi-data tells it.
platform::Status open_file(const std::string& path, platform::Lock role,
                           std::unique_ptr<platform::LockedFile>& file, platform::Holder& who) {
  const std::string shown = kData + shown_path(path);
  platform::Status s = platform::open_locked(path, role, file, &who);
  // A shared opening means the caller only reads, which selects the wording about a write under
  // way.
  if (s.fault() == platform::Fault::in_use)
    return platform::Status::in_use(in_use_text(shown, who, role == platform::Lock::shared));
  // ENOENT is kept in the new Status, so a caller can still tell a missing file from other
  // failures.
  if (s.fault() == platform::Fault::sys && s.err() == ENOENT)
    return platform::Status::of(platform::Fault::sys, ENOENT, shown + "がありません");
  return s;
}

}  // namespace

platform::Status read_data(const std::string& path, std::string& bytes, bool& beside_lumi) {
  std::unique_ptr<platform::LockedFile> file;
  platform::Holder who;
  platform::Status s = open_file(path, platform::Lock::shared, file, who);
  if (!s) return s;
  beside_lumi = who == platform::Holder::lumi;
  return read_whole(*file, kData + shown_path(path), bytes);
}

platform::Status open_data(const std::string& path, platform::Lock role, HeldData& held) {
  held.path = path;
  // An earlier file is dropped first, so after a failure `held.file` is null and not a leftover of
  // another path.
  held.file.reset();
  platform::Holder who;
  platform::Status s = open_file(path, role, held.file, who);
  if (!s) return s;
  held.beside_lumi = who == platform::Holder::lumi;
  s = read_image(*held.file, kData + shown_path(path), held.image);
  if (!s) held.file.reset();
  // Only after the image is in memory: a reader works on from that copy, not from the file.
  if (held.file && role == platform::Lock::shared) held.file->let_go();
  return s;
}

// Refuses a file with more than one hard link: a replacement changes only the name at `path`, and
// the others would stay with the old content.
platform::Status replaceable(const std::string& path, const platform::LockedFile& f) {
  struct stat st;
  if (platform::Status s = f.handle().stat(st); !s)
    return platform::Status::sys(s.err(), "データファイル" + shown_path(path) + "を調べられません");
  if (st.st_nlink <= 1) return platform::Status::ok();
  return platform::Status::of(
      platform::Fault::refused, 0,
      "データファイル" + shown_path(path) + "にはハードリンクで " + std::to_string(st.st_nlink) +
          " 個の名前があります。置き換えると名前ごとに別のファイルに分かれてしまうので、"
          "何も変更していません（ほかの名前を消してから、もう一度してください）");
}

// `held` must come from an open_data that succeeded, as its file is used without a null check.
platform::Status write_data(HeldData& held, const Image& img) {
  if (platform::Status r = replaceable(held.path, *held.file); !r) return r;
  std::unique_ptr<platform::LockedFile> fresh;
  platform::Status s = platform::replace_locked(held.path, *held.file, img.bytes(), fresh);
  // `fresh` decides here, not `s`: if a new file was handed back, `held` follows it even when `s`
  // tells of a failure.
  if (fresh) {
    held.file = std::move(fresh);
    held.image = img;
  }
  return s;
}

}  // namespace store
