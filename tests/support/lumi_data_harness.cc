/*
 * Puts lumi-data into a Sandbox on first use and starts it through start_program, so it shares
 * lumi's clock, locale and prefix. The run functions wait for it and turn the output back into
 * UTF-8, while start_data leaves the Proc to the caller.
 */
#include "lumi_data_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace lumitest {

void add_lumi_data(Sandbox& sb) {
  const std::string to = sb.dir + "/lumi-data";
  // copy_file fails when the target exists, so later calls must stop here.
  if (sb.exists(to)) return;
  std::filesystem::copy_file(LUMI_DATA_BINARY, to);
  chmod(to.c_str(), 0755);
}

namespace {

std::unique_ptr<Proc> start_lumi_data(Sandbox& sb, const std::vector<std::string>& args,
                                      const char* when, const std::vector<std::string>& env = {}) {
  add_lumi_data(sb);
  return sb.start_program(sb.dir + "/lumi-data", when, args, env);
}

// What lumi-data wrote to a UTF-8 terminal stays UTF-8.
Result finish_utf8(Proc& p) {
  Result r = p.finish();
  // Proc::finish gives Shift-JIS; a character without a CP932 form has already become '?' marks
  // and stays so.
  r.out = utf8(r.out);
  return r;
}

}  // namespace

Result run_data(Sandbox& sb, const std::vector<std::string>& args, const char* when,
                const std::vector<std::string>& env) {
  return finish_utf8(*start_lumi_data(sb, args, when, env));
}

Result run_data_input(Sandbox& sb, const std::vector<std::string>& args, std::string_view input,
                      const char* when) {
  std::unique_ptr<Proc> p = start_lumi_data(sb, args, when);
  p->send(input);
  return finish_utf8(*p);
}

std::unique_ptr<Proc> start_data(Sandbox& sb, const std::vector<std::string>& args,
                                 const char* when) {
  return start_lumi_data(sb, args, when);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  // A folder that cannot be opened gives an empty list instead of an exception.
  std::error_code ec;
  // The printer's renderer, copied beside lumi in every sandbox, is no
  // file any command makes.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename() != "lumi-print") v.push_back(e.path().filename().string());
  // Directory order is unspecified, so only a sorted list can be compared.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace lumitest
