// Safety copies of the data file: whole copies in a `backup` folder beside
// it, named after the data file and the local date and time they were made
// (LUMI.DAT gives backup/LUMI-20261220-213005.DAT.zst, and -1, -2, … after
// the time when one second holds several), compressed (store/packed.h).
// Copies made before they were compressed (LUMI-20261220-213005.DAT) are
// read as well. A file of another program may stand beside a copy under the
// same stem (LUMI-20261220-213005.DB): it is no copy, and it goes with its
// copy when that is removed.
//
// Kept, of the copies not dated after the moment a new one is made: the
// `keep_copies` newest that differ from the next newer one, and the newest
// copy of each of the last `keep_days` days and of each of the last
// `keep_months` months. A copy dated later than that moment (made while
// the clock was ahead, or copied in) is left alone and counts for nothing;
// so is a file whose name holds no real date and time.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace store {

inline constexpr size_t keep_copies = 10;
inline constexpr int keep_days = 30;
inline constexpr int keep_months = 12;
/// What a compressed copy's name ends in, after the data file's extension.
inline constexpr std::string_view packed_ext = ".zst";
/// The extension of the file another program keeps beside a copy.
inline constexpr std::string_view companion_ext = ".DB";

/// The folder of safety copies of the data file at `data_path`.
std::string backup_dir(const std::string& data_path);

/// One safety copy found in a folder.
struct Copy {
  std::string name;  // file name in the folder
  std::string path;  // folder and name
  platform::LocalTime when{};
  bool dated = false;   // the name's date and time exist
  int seq = 0;          // 0, or the n of a name's -n
  bool packed = false;  // named as a compressed copy
  int64_t size = -1;    // bytes on disk
  mode_t mode = 0;      // permissions
};

/// The name of a copy of the data file named `data_name` (LUMI.DAT) made
/// at `when`, the `seq`th of its second, uncompressed; a compressed copy
/// adds `packed_ext`.
std::string copy_name(const std::string& data_name, const platform::LocalTime& when, int seq);

/// The file named like the copy at `copy_path` (a copy of the data file at
/// `data_path`) but with the extension `ext` in place of the data file's
/// and the compression's: LUMI-20261220-213005.DAT.zst gives
/// LUMI-20261220-213005.DB.
std::string companion_path(const std::string& data_path, const std::string& copy_path,
                           std::string_view ext = companion_ext);

/// Whether a copy was dated after `now`.
bool after(const Copy& c, const platform::LocalTime& now);

/// What make_copy did.
struct MadeCopy {
  std::string path;    // the copy that holds the data file as it is
  bool fresh = false;  // made now; false when the newest copy held it already
};

/// Makes a compressed copy of `bytes` (the data file as it is) in `dir`
/// (made when missing), named for the data file at `data_path` and `when`,
/// written whole before it has its name and synced; none when the newest
/// copy not dated after `when` holds the same bytes. Copies and a new
/// folder are never more open than the data file, within the umask, and
/// have its owner where this process may give it; older copies more open
/// than the data file are closed to match. Then removes what the rules
/// above do not keep, never the copy that holds `bytes` nor the one at
/// `keep` (a copy being restored); two copies are alike only when their
/// companions hold the same bytes too (or neither has one). With
/// `holds_companion` (for a caller that puts a companion beside each copy
/// it makes), the newest copy holds the file only when that also says,
/// given the copy's path, that its companion is still what the caller
/// would put there.
platform::Status make_copy(const std::string& data_path, std::string_view bytes,
                           const std::string& dir, const platform::LocalTime& when, MadeCopy& made,
                           const std::string& keep = "",
                           const std::function<bool(const std::string&)>& holds_companion = {});

/// The copies of the data file at `data_path` in `dir`: those with a real
/// date oldest first, then the others by name; none when the folder does
/// not exist.
platform::Status list_copies(const std::string& data_path, const std::string& dir,
                             std::vector<Copy>& out);

/// Of `copies` (as list_copies gives them), the ones the rules above
/// remove at `now`: never one at a path in `keep`. `same(newer, older)`
/// says whether two copies hold the same bytes; it is asked about
/// neighbours from the newest back, and only until the newest distinct
/// ones are found.
std::vector<size_t> copies_to_remove(const std::vector<Copy>& copies,
                                     const platform::LocalTime& now,
                                     const std::vector<std::string>& keep,
                                     const std::function<bool(const Copy&, const Copy&)>& same);

/// The length of the data file the copy at `path` holds, found from its
/// size or its compressed head alone: -1 when that says nothing, or when
/// it takes more room than any compressed data file could. `packed` says
/// whether it is compressed; `size` gets its bytes on disk.
platform::Status copy_length(const std::string& path, int64_t& length, bool& packed, int64_t& size);

/// Reads the copy at `path`, compressed or not (told by its first bytes),
/// into `bytes`, when it holds one whole data file; otherwise a failure
/// (Fault::bad_data for a wrong length or a damaged compression), after
/// reading no more than its head. `shown` names it in messages.
platform::Status read_copy(const std::string& path, const std::string& shown, std::string& bytes);

}  // namespace store
