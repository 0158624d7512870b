/*
 * Reads the whole data file into memory and hands it to make_copy, on request or once before a
 * run's first change.
 */
#include "store/safety.h"

#include <string>

#include "platform/clock.h"
#include "store/backup.h"
#include "store/datafile.h"

namespace store {

platform::Status copy_data_file(DataFile& data) {
  const std::string& path = data.path();
  platform::File* file = data.file();
  if (path.empty() || !file) return platform::Status::ok();
  std::string bytes(file_size, '\0');
  platform::IoResult r = file->read_at(0, bytes.data(), bytes.size());
  if (r.err) return platform::Status::sys(r.err, "データファイルの読み込み");
  if (r.n != bytes.size()) return platform::Status::short_read("データファイルが短すぎます");
  MadeCopy made;
  platform::Status s = make_copy(path, bytes, backup_dir(path), platform::local_time(), made);
  // A later copy_before_first_change then returns ok without copying again.
  if (s) data.set_copy_tried();
  return s;
}

platform::Status copy_before_first_change(DataFile& data) {
  if (data.copy_tried()) return platform::Status::ok();
  // Marked before the copy is tried, so a failure is returned once and later calls return ok.
  data.set_copy_tried();
  return copy_data_file(data);
}

}  // namespace store
