#include "lumi_data_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace lumitest {

void add_lumi_data(Sandbox& sb) {
  const std::string to = sb.dir + "/lumi-data";
  if (sb.exists(to)) return;
  std::filesystem::copy_file(LUMI_DATA_BINARY, to);
  chmod(to.c_str(), 0755);
}

namespace {

// Sandbox runs its `exe`: lumi-data for the length of one call.
struct AsLumiData {
  Sandbox& sb;
  std::string lumi;
  explicit AsLumiData(Sandbox& s) : sb(s), lumi(s.exe) {
    add_lumi_data(sb);
    sb.exe = sb.dir + "/lumi-data";
  }
  ~AsLumiData() { sb.exe = lumi; }
};

}  // namespace

Result run_data(Sandbox& sb, const std::vector<std::string>& args, const char* when,
                const std::vector<std::string>& env) {
  AsLumiData as(sb);
  Result r = sb.run("", when, args, env);
  r.out = utf8(r.out);
  return r;
}

Result run_data_input(Sandbox& sb, const std::vector<std::string>& args, std::string_view input,
                      const char* when) {
  AsLumiData as(sb);
  Result r = sb.run(input, when, args);
  r.out = utf8(r.out);
  return r;
}

std::unique_ptr<Proc> start_data(Sandbox& sb, const std::vector<std::string>& args,
                                 const char* when) {
  AsLumiData as(sb);
  return std::unique_ptr<Proc>(sb.start(when, args));
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  std::error_code ec;
  // The printer's renderer, copied beside lumi in every sandbox, is no
  // file any command makes.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename() != "lumi-print") v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace lumitest
