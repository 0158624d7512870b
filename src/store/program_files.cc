/*
 * Derives the data and report file names by giving with_extension a copy of the program path to
 * change, so program_ itself stays intact.
 */
#include "store/program_files.h"

#include <cstdio>
#include <utility>

#include "store/file_name.h"

namespace store {

ProgramFiles::ProgramFiles(std::string program_path) : program_(std::move(program_path)) {
  data_ = program_;
  with_extension(data_, "DAT");
}

std::string ProgramFiles::machine_report(int m) const {
  char ext[16];
  // Any int fits in 16 bytes, so the number is not cut.
  snprintf(ext, sizeof ext, "%03d", m);
  std::string p = program_;
  return with_extension(p, ext);
}

std::string ProgramFiles::all_report() const {
  std::string p = program_;
  return with_extension(p, "ALL");
}

}  // namespace store
