// The safety copy a command makes before it changes the data file, and the
// copy of the database that goes with it.
#pragma once
#include <string>

#include "lumi_data/context.h"
#include "platform/status.h"
#include "store/image.h"

namespace lumi_data {

/// Copies the data file `held` holds, as it is, into the backup folder
/// beside it, with the database beside the copy (below), and says where.
/// False after saying why it could not; a database that cannot be copied
/// is only warned about, unless the command is about to change it
/// (`database_changes`).
bool make_safety_copy(Context& ctx, const store::HeldData& held, bool database_changes = false);

/// The database's copy that goes with the data file's copy `made`: the
/// same stem, extension .DB (LUMI-20261220-213005.DB).
std::string database_copy_path(const std::string& made);

/// When the data file at `data_path` has a database, copies it beside the
/// data file's copy `made` (database_copy_path), no more open than the
/// data file. `copied` says whether there was one to copy.
platform::Status copy_database_beside(const std::string& data_path, const std::string& made,
                                      bool& copied);

}  // namespace lumi_data
