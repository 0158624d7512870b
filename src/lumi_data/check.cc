#include "lumi_data/commands.h"

namespace lumi_data {

void add_check(CLI::App& app, Context& ctx) {
  CLI::App* sub = app.add_subcommand("check", "");
  sub->callback([&ctx] { ctx.fail("未実装です"); });
}

}  // namespace lumi_data
