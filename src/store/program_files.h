// The program's files, named after the program file: the data file and the
// report files lie beside it, the previous version's file in the current
// folder.
#pragma once
#include <string>

namespace store {

/// The previous version's data file, looked for in the current folder.
inline constexpr char old_data_name[] = "LUMI10.DAT";

/// Made once at start-up from the program path; every file name the
/// program uses comes from here. A name is the program file's name cut
/// behind its first "." and upper-cased, with the file's own extension.
class ProgramFiles {
 public:
  explicit ProgramFiles(std::string program_path);

  /// The data file ("LUMI.DAT").
  const std::string& data() const { return data_; }
  /// The report file of machine `m`, its number in three digits ("LUMI.005").
  std::string machine_report(int m) const;
  /// The all-machines report file ("LUMI.ALL").
  std::string all_report() const;
  /// The previous version's data file.
  std::string old_data() const { return old_data_name; }

 private:
  std::string program_;
  std::string data_;
};

}  // namespace store
