// lumi-data spec: a machine's nominal odds (the maker's 1/N), kept in the
// database beside the data file to be shown beside the estimates.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "lumi_data/commands/commands.h"
#include "lumi_data/dates.h"
#include "stats/kept_db.h"

namespace lumi_data {

namespace {

constexpr double kMaxNominal = 99999;

struct SpecArgs {
  std::string machine, odds;
  bool clear = false;
};

// "319.7" or "1/319.7": the N, or nullopt.
std::optional<double> nominal_value(std::string s) {
  // Only one prefix is dropped, so "1/319.7" becomes "319.7", while "1/1/5" keeps a slash and is
  // refused below.
  if (s.starts_with("1/")) s.erase(0, 2);
  // Only digits and a single inner point get through, which keeps signs, exponents, hexadecimal
  // and "inf" away from strtod. "5.", ".5" and "1.2.3" are refused.
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos ||
      s.find('.') != s.rfind('.') || s.front() == '.' || s.back() == '.')
    return std::nullopt;
  double n = std::strtod(s.c_str(), nullptr);
  // A very long run of digits can overflow to infinity, and values such as 0 or 0.5 pass the
  // character test, so the range is checked on the number itself.
  if (!std::isfinite(n) || n < 1 || n > kMaxNominal) return std::nullopt;
  return n;
}

std::string shown_odds(double n) {
  char b[32];
  // Up to ten significant digits without trailing zeros: 319.70 is shown as 1/319.7.
  snprintf(b, sizeof b, "1/%.10g", n);
  return b;
}

void run_spec(Context& ctx, const SpecArgs& args) {
  // The check on MACHINE has already parsed this text and kept it below kMachines, which both the
  // dereference and the indexing of now[m] rely on.
  const int m = static_cast<int>(*parse_number(args.machine, 2));
  // With neither ODDS nor --clear the command only shows the value, and a shared lock is enough.
  const bool writes = args.clear || !args.odds.empty();
  store::HeldData held;
  // A writer of the database holds the data file's lock alone.
  const platform::Lock lock = writes ? platform::Lock::exclusive : platform::Lock::shared;
  if (platform::Status s = ctx.open(lock, held); !s) return ctx.fail(s);
  std::string who = "台 " + std::to_string(m);
  if (held.image.named(m)) who += "（" + std::string(held.image.shown_name(m)) + "）";
  std::array<std::optional<double>, stats::kMachines> now;
  // The old values are read before a write too: --clear needs to know whether there is one to
  // remove, and names it in its closing message.
  if (platform::Status s = stats::read_nominal_odds(held.path, now); !s) {
    ctx.fail(s.message() + (writes ? "。何も変更していません" : ""));
    return;
  }
  if (!writes) {
    out(who + "の公称確率: " + (now[m] ? shown_odds(*now[m]) : std::string("未設定")) + "\n");
    return;
  }
  std::optional<double> odds;
  // The option's check has accepted this text already, so odds stays empty only for --clear. The
  // last branch depends on that when it dereferences now[m], which the test below has found to be
  // set.
  if (!args.clear) odds = nominal_value(args.odds);
  if (args.clear && !now[m]) {
    out(who + "の公称確率は設定されていません。何も変更していません\n");
    return;
  }
  if (platform::Status s = stats::set_nominal_odds(held.path, m, odds); !s) {
    ctx.fail(s.message() + "。何も変更していません");
    return;
  }
  if (odds)
    out(who + "の公称確率を " + shown_odds(*odds) + " にしました\n");
  else
    out(who + "の公称確率（" + shown_odds(*now[m]) + "）を消しました\n");
}

}  // namespace

void add_spec(CLI::App& app, Context& ctx) {
  auto args = std::make_shared<SpecArgs>();
  CLI::App* sub = app.add_subcommand(
      "spec", "台の公称確率（メーカーの 1/N）を表示、設定、消去します（データベースに保存）");
  sub->add_option("MACHINE", args->machine, "台の番号 0〜65")
      ->required()
      ->type_name("")
      ->check([](const std::string& s) -> std::string {
        std::optional<int64_t> n = parse_number(s, 2);
        return n && *n < stats::kMachines ? "" : "台の番号は 0〜65 です: " + s;
      });
  CLI::Option* odds =
      sub->add_option("ODDS", args->odds, "公称確率: 319.7 または 1/319.7（1〜99999）")
          ->type_name("")
          ->check([](const std::string& s) -> std::string {
            return nominal_value(s) ? "" : "公称確率は 1〜99999 の N（または 1/N）です: " + s;
          });
  // Giving both is a command line error, so run_spec never has to choose between setting and
  // clearing.
  sub->add_flag("--clear", args->clear, "公称確率を消す")->excludes(odds);
  sub->callback([&ctx, args] { run_spec(ctx, *args); });
}

}  // namespace lumi_data
