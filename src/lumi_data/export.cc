/*
 * Adds an export subcommand whose callback only calls ctx.fail; ctx is held by reference and must
 * outlive the parsing.
 */
#include "lumi_data/commands.h"

namespace lumi_data {

void add_export(CLI::App& app, Context& ctx) {
  CLI::App* sub = app.add_subcommand("export", "");
  sub->callback([&ctx] { ctx.fail("未実装です"); });
}

}  // namespace lumi_data
