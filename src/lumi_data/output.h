// A command's output file (-o, --csv): looked at while the data file is
// still held, so that neither the data file nor a safety copy is ever
// overwritten, and written once the output is made.
#pragma once
#include <string>
#include <string_view>

#include "lumi_data/context.h"
#include "platform/output.h"
#include "store/image.h"

namespace lumi_data {

/// Where an output named `path` goes ("-" standard output). Refuses, saying
/// why (status failed): a folder, a socket, a block device; the data file
/// `held` holds, under any name; the folder of safety copies beside it and
/// anything in it. False when refused.
bool prepare_output(Context& ctx, const std::string& path, const store::HeldData& held,
                    platform::OutputTarget& target);

/// Writes `content` to a prepared target; false after saying why.
bool write_output(Context& ctx, const std::string& path, const platform::OutputTarget& target,
                  std::string_view content);

}  // namespace lumi_data
