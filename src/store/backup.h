// Safety copies of the data file: whole copies in a `backup` folder beside
// it, named after the data file and the local date and time they were made
// (LUMI.DAT gives backup/LUMI-20261220-213005.DAT, and -1, -2, … after the
// time when one second holds several), the newest `keep_copies` kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/status.h"

namespace store {

inline constexpr size_t keep_copies = 10;

/// The folder of safety copies of the data file at `data_path`.
std::string backup_dir(const std::string& data_path);

/// One safety copy found in a folder.
struct Copy {
  std::string name;  // file name in the folder
  std::string path;  // folder and name
  platform::LocalTime when;
  int seq = 0;        // 0, or the n of a name's -n
  int64_t size = -1;  // bytes
};

/// The name of a copy of the data file named `data_name` (LUMI.DAT) made
/// at `when`, the `seq`th of its second.
std::string copy_name(const std::string& data_name, const platform::LocalTime& when, int seq);

/// Makes a copy of `bytes` (the data file as it is) in `dir` (made when
/// missing), named for the data file at `data_path` and `when`, written
/// whole before it has its name and synced; then removes the oldest copies
/// of that data file beyond the newest `keep_copies`. `made` gets its path.
platform::Status make_copy(const std::string& data_path, std::string_view bytes,
                           const std::string& dir, const platform::LocalTime& when,
                           std::string& made);

/// The copies of the data file at `data_path` in `dir`, oldest first; none
/// when the folder does not exist.
platform::Status list_copies(const std::string& data_path, const std::string& dir,
                             std::vector<Copy>& out);

}  // namespace store
