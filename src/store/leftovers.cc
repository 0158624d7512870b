/*
 * Recognises and deletes the temporaries of interrupted report writes. Both public functions
 * derive the report names from ProgramFiles and match through is_leftover, so the name test and
 * the removal agree on what counts. Files that could not be deleted are gathered into one status,
 * one message line each.
 */
#include "store/leftovers.h"

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/text.h"
#include "store/datafile.h"

namespace store {

namespace {

// The report files' names without their folder.
std::vector<std::string> report_names(const ProgramFiles& files) {
  std::vector<std::string> v;
  // The bound is inclusive: 0 to 65 give the machine reports, and the extra round, m = 66, the
  // all-machines one.
  for (int m = 0; m <= machines; ++m) {
    std::string p = m < machines ? files.machine_report(m) : files.all_report();
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
    v.push_back(p.substr(p.rfind('/') + 1));
  }
  return v;
}

bool is_leftover(const std::vector<std::string>& reports, std::string_view name) {
  for (const std::string& r : reports)
    if (platform::is_temporary_name(name, r, platform::replacement_mark)) return true;
  return false;
}

}  // namespace

bool is_report_leftover(const ProgramFiles& files, std::string_view file_name) {
  return is_leftover(report_names(files), file_name);
}

platform::Status remove_report_leftovers(const ProgramFiles& files) {
  const std::vector<std::string> reports = report_names(files);
  // Every report file lies beside the program file.
  const std::string dir = platform::dir_of(files.all_report());
  platform::Status s;
  for (const platform::KeptLeftover& left : platform::remove_leftovers_in(
           dir, [&](std::string_view file_name) { return is_leftover(reports, file_name); }))
    s.then(platform::Status::of(
        platform::Fault::sys, left.why.err(),
        platform::format("\n作りかけのレポートファイル'%s'を削除できません: %s",
                         platform::console_to_cp932_lossy(left.path).c_str(),
                         platform::errtext(left.why.err()).c_str())));
  return s;
}

}  // namespace store
