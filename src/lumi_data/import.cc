#include "lumi_data/commands.h"

namespace lumi_data {

void add_import(CLI::App& app, Context& ctx) {
  CLI::App* sub = app.add_subcommand("import", "");
  sub->callback([&ctx] { ctx.fail("未実装です"); });
}

}  // namespace lumi_data
