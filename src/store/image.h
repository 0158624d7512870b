// The whole data file in memory, for programs that read it at once and
// write it back whole: its 5063784 bytes exactly as on disk (the layout is
// described in store/datafile.h), with typed access to values and names.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/status.h"
#include "store/datafile.h"

namespace store {

class Image {
 public:
  /// A fresh data file: no entries, no names.
  Image();
  /// Takes `bytes` as the file's content; false unless it is exactly one
  /// data file long.
  bool assign(std::string bytes);

  int16_t value(uint32_t day, int m) const {
    size_t o = size_t{day} * record_size + 2 * m;
    return static_cast<int16_t>(static_cast<unsigned char>(bytes_[o]) |
                                static_cast<unsigned char>(bytes_[o + 1]) << 8);
  }
  void set_value(uint32_t day, int m, int16_t v) {
    size_t o = size_t{day} * record_size + 2 * m;
    bytes_[o] = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
    bytes_[o + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
  }
  /// Machine m's 22 name bytes as stored.
  std::string_view name(int m) const {
    return std::string_view(bytes_).substr(names_offset + size_t{name_len} * m, name_len);
  }
  /// The name without its trailing blanks; empty for an unnamed machine.
  std::string_view shown_name(int m) const;
  bool named(int m) const { return name(m) != unnamed; }
  /// Stores `text` (at most 22 bytes) padded with blanks, as naming does.
  void set_name(int m, std::string_view text);

  /// The day on which any machine has a value other than no entry.
  bool has_values(uint32_t day) const;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

/// Reads all of `f` into `bytes` (whatever its length); `shown` names the
/// file in messages.
platform::Status read_whole(platform::File& f, const std::string& shown, std::string& bytes);

/// Reads `f` as a data file into `img`; a wrong length is Fault::bad_data.
platform::Status read_image(platform::File& f, const std::string& shown, Image& img);

/// The data file held open under its lock, with what it held when opened.
struct HeldData {
  std::string path;
  std::unique_ptr<platform::LockedFile> file;
  Image image;
};

/// What to tell when the data file (`shown`, as the player reads its
/// name) is locked by someone else.
std::string in_use_text(const std::string& shown);

/// Opens the data file at `path` under `lock` (never waiting) and reads it
/// whole. Fault::in_use while lumi runs or another writer is at work.
platform::Status open_data(const std::string& path, platform::Lock lock, HeldData& held);

/// Makes `img` the whole new content of the data file `held` holds
/// exclusively: a kill at any moment leaves the old file or the new one.
/// Afterwards `held` holds the new file, still locked.
platform::Status write_data(HeldData& held, const Image& img);

/// The data file's path as shown in messages: quoted, in Shift-JIS.
std::string shown_path(const std::string& path);

}  // namespace store
