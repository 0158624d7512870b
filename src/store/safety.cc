#include "store/safety.h"

#include <string>

#include "platform/clock.h"
#include "store/backup.h"
#include "store/datafile.h"

namespace store {

namespace {
bool tried = false;  // the run's first change has had its copy, or its try
}

platform::Status copy_data_file() {
  const std::string& path = data_file_path();
  if (path.empty() || !fptr) return platform::Status::ok();
  std::string bytes(file_size, '\0');
  platform::IoResult r = fptr->read_at(0, bytes.data(), bytes.size());
  if (r.err) return platform::Status::sys(r.err, "データファイルの読み込み");
  if (r.n != bytes.size()) return platform::Status::short_read("データファイルが短すぎます");
  MadeCopy made;
  platform::Status s = make_copy(path, bytes, backup_dir(path), platform::local_time(), made);
  if (s) tried = true;
  return s;
}

platform::Status copy_before_first_change() {
  if (tried) return platform::Status::ok();
  tried = true;
  return copy_data_file();
}

}  // namespace store
