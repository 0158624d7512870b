// The command line of lumi-data.
#pragma once

namespace lumi_data {

/// Parses the command line, runs the command it names and returns the
/// exit status: 0 done, 1 refused or failed, 2 a bad command line.
int run(int argc, char** argv);

}  // namespace lumi_data
