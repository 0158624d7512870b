// A command's output file (-o, --csv): looked at while the data file is
// still held, so that neither the data file nor a safety copy is ever
// overwritten, and written once the output is made.
#pragma once
#include <string>
#include <string_view>

#include "platform/output.h"
#include "platform/status.h"
#include "store/image.h"

namespace lumi_data {

/// Where an output named `path` goes ("-" standard output). Refuses a
/// folder, a socket, a block device; the data file `held` holds, under any
/// name; the folder of safety copies beside it and anything in it.
platform::Status prepare_output(const std::string& path, const store::HeldData& held,
                                platform::OutputTarget& target);

/// Writes `content` to a prepared target.
platform::Status write_output(const std::string& path, const platform::OutputTarget& target,
                              std::string_view content);

/// Whether a CSV goes to standard output: it then stands alone there, so
/// that it can be redirected or piped as the file it stands for, and the
/// text that would go beside it is left out.
bool csv_on_stdout(const platform::OutputTarget& t);

}  // namespace lumi_data
