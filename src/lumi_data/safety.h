// What a command does before it replaces the data file: makes sure the
// file can be replaced whole, and keeps a safety copy of it as it was,
// with the copy of the database that goes with it.
#pragma once
#include <string>

#include "lumi_data/context.h"
#include "platform/status.h"
#include "store/backup.h"
#include "store/image.h"

namespace lumi_data {

/// Copies the data file `held` holds, as it is, into the backup folder
/// beside it, with the database beside the copy (below), and says where
/// (or which copy holds both already). A database that cannot be copied
/// is only warned about, unless the command is about to change it
/// (`database_changes`).
platform::Status make_safety_copy(const store::HeldData& held, bool database_changes = false);

/// store::make_copy of the data file at `data_path` as `bytes` into `dir`,
/// now, the database beside it counted as the copy's companion.
platform::Status copy_data_file(const std::string& data_path, std::string_view bytes,
                                const std::string& dir, store::MadeCopy& made,
                                const std::string& keep = "");

/// What to tell of `made`, the copy that holds the file called `what`
/// ("元のデータファイル"): made now, or one there was already.
std::string copy_made_text(const std::string& what, const store::MadeCopy& made);

/// The database's copy that goes with the data file's copy `made`: the
/// same stem, extension .DB (LUMI-20261220-213005.DAT.zst and
/// LUMI-20261220-213005.DAT give LUMI-20261220-213005.DB).
std::string database_copy_path(const std::string& made);

/// When the data file at `data_path` has a database, copies it beside the
/// data file's copy `made` (database_copy_path), no more open than the
/// data file. `copied` says whether there was one to copy.
platform::Status copy_database_beside(const std::string& data_path, const std::string& made,
                                      bool& copied);

}  // namespace lumi_data
