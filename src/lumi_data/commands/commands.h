// The subcommands of lumi-data: one file of this folder for each, holding
// its options and its run, which it adds to the program with the one
// function declared here. run() (cli.h) calls every function of
// `all_commands` in order, the order of --help. A new command: a file with
// its add_ function, and a line in the table below.
#pragma once
#include <CLI/CLI.hpp>

#include "lumi_data/context.h"

namespace lumi_data {

void add_machines(CLI::App& app, Context& ctx);
void add_export(CLI::App& app, Context& ctx);
void add_import(CLI::App& app, Context& ctx);
void add_backup(CLI::App& app, Context& ctx);
void add_backups(CLI::App& app, Context& ctx);
void add_restore(CLI::App& app, Context& ctx);
void add_check(CLI::App& app, Context& ctx);
void add_spec(CLI::App& app, Context& ctx);
void add_backtest(CLI::App& app, Context& ctx);
void add_rank(CLI::App& app, Context& ctx);
void add_outlook(CLI::App& app, Context& ctx);
void add_report(CLI::App& app, Context& ctx);

using AddCommand = void (*)(CLI::App&, Context&);
inline constexpr AddCommand all_commands[] = {
    add_machines, add_export, add_import,   add_backup, add_backups, add_restore,
    add_check,    add_spec,   add_backtest, add_rank,   add_outlook, add_report,
};

}  // namespace lumi_data
