// The whole data file in memory, for programs that read it at once and
// write it back whole: its 5063784 bytes exactly as on disk (the layout is
// described in store/layout.h), with typed access to values and names.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/status.h"
#include "store/layout.h"

namespace store {

class Image {
 public:
  /// A fresh data file: no entries, no names.
  Image();
  /// Takes `bytes` as the file's content; false unless it is exactly one
  /// data file long.
  bool assign(std::string bytes);

  int16_t value(uint32_t day, int m) const {
    return decode_odds(reinterpret_cast<const unsigned char*>(&bytes_[value_offset(day, m)]));
  }
  void set_value(uint32_t day, int m, int16_t v) {
    encode_odds(v, reinterpret_cast<unsigned char*>(&bytes_[value_offset(day, m)]));
  }
  /// Machine m's 22 name bytes as stored.
  std::string_view name(int m) const {
    return std::string_view(bytes_).substr(name_offset(m), name_len);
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
  /// Read while lumi ran: what is typed into lumi afterwards is not in it.
  bool beside_lumi = false;
};

/// What to tell when the data file (`shown`, as the player reads its
/// name) is locked by `who`: for a reader, kept out while the file
/// changes; otherwise, kept out while someone uses it.
std::string in_use_text(const std::string& shown, platform::Holder who, bool reading);

/// What a reader says after reading beside a running lumi.
std::string beside_lumi_text();

/// Reads the data file at `path` whole, whatever its length, under the
/// shared lock, which is let go again at once: a reader waits for a
/// change lumi is making, then sees it whole, and lumi goes on meanwhile.
/// `beside_lumi` says whether lumi was running. Fault::in_use (with the
/// message told) while a rewrite is at work, or a change of lumi's takes
/// longer than a reader waits.
platform::Status read_data(const std::string& path, std::string& bytes, bool& beside_lumi);

/// Opens the data file at `path` with the locks of `role` and reads it
/// whole. A reader (Lock::shared) holds its lock only while it reads: the
/// file stays open in `held`, unlocked. Fault::in_use, with the message
/// told, while someone holds a lock that keeps `role` out (lumi, for all
/// but readers).
platform::Status open_data(const std::string& path, platform::Lock role, HeldData& held);

/// Whether the data file at `path`, open as `f`, may be replaced whole: not
/// when it has more than one name (hard links), since the new file would
/// take only one of them and the others would keep the old figures apart
/// from it. Fault::refused, with a message that says so, when not.
platform::Status replaceable(const std::string& path, const platform::LockedFile& f);

/// Makes `img` the whole new content of the data file `held` holds
/// exclusively: a kill at any moment leaves the old file or the new one.
/// Where the path is a symbolic link, the file it leads to is the one
/// replaced; a file with hard links is refused (replaceable). Afterwards
/// `held` holds the new file, still locked.
platform::Status write_data(HeldData& held, const Image& img);

/// The data file's path as shown in messages: quoted, in Shift-JIS.
std::string shown_path(const std::string& path);

}  // namespace store
