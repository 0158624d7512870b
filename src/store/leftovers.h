// What runs killed while they replaced a report file left beside it: the
// new report under its temporary name, never renamed into place.
#pragma once
#include <string_view>

#include "platform/status.h"
#include "store/program_files.h"

namespace store {

/// Whether the file name `name`, in the report files' folder, is one a
/// report of `files` is written under before it takes its place: a
/// report file's name, ".tmp-" and six letters or digits.
bool is_report_leftover(const ProgramFiles& files, std::string_view name);

/// Removes the report temporaries that killed runs left: regular files by
/// exactly those names, never a link, a folder or anything else. Only
/// while this run holds the data file locked: no other lumi on the folder
/// writes a report then. A failure naming, a line each, the files that
/// could not be removed; the start goes on all the same.
platform::Status remove_report_leftovers(const ProgramFiles& files);

}  // namespace store
