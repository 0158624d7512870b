// Reports that cannot go where they are sent: a report file that is a
// folder or may not be written, a printer command or the printer's
// renderer that is missing or fails. The program says so, goes on, and the
// data file is untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/print_check.h"

namespace lumitest {
namespace {

enum class Block { folder, read_only, no_lp, lp_fails, no_renderer, renderer_fails };

struct Case {
  const char* what;
  const char* keys;  // ends back at the main menu with 6
  const char* file;  // the report file in the way, or nullptr for the printer
  Block block;
};

const char* kBrowserFile = "4\n5\n6\n7\n\n6\n";
const char* kBrowserPrinter = "4\n5\n5\n7\n\n6\n";
const char* kViewerFile = "5\n5\n\n\n4\n5\n\n6\n";
const char* kViewerPrinter = "5\n5\n\n\n3\n5\n\n6\n";
const char* kAllAppend = "5\n66\n\n\n2\n\n6\n";
const char* kAllAfresh = "5\n66\n\n\n3\n\n6\n";  // a choice above 2 removes the old file first
const char* kAllPrinter = "5\n66\n\n\n1\n\n6\n";

const Case kCases[] = {
    {"browser, report file a folder", kBrowserFile, "LUMI.005", Block::folder},
    {"browser, report file read-only", kBrowserFile, "LUMI.005", Block::read_only},
    {"viewer, report file a folder", kViewerFile, "LUMI.005", Block::folder},
    {"viewer, report file read-only", kViewerFile, "LUMI.005", Block::read_only},
    {"all machines, file a folder", kAllAppend, "LUMI.ALL", Block::folder},
    {"all machines afresh, file a folder", kAllAfresh, "LUMI.ALL", Block::folder},
    {"all machines, file read-only", kAllAppend, "LUMI.ALL", Block::read_only},
    {"browser, no lp", kBrowserPrinter, nullptr, Block::no_lp},
    {"viewer, no lp", kViewerPrinter, nullptr, Block::no_lp},
    {"all machines, no lp", kAllPrinter, nullptr, Block::no_lp},
    {"browser, lp fails", kBrowserPrinter, nullptr, Block::lp_fails},
    {"all machines, lp fails", kAllPrinter, nullptr, Block::lp_fails},
    {"browser, no renderer", kBrowserPrinter, nullptr, Block::no_renderer},
    {"viewer, renderer fails", kViewerPrinter, nullptr, Block::renderer_fails},
    {"all machines, renderer fails", kAllPrinter, nullptr, Block::renderer_fails},
};

// What the console says when the printer cannot be reached.
const char* printer_message(Block b) {
  switch (b) {
    case Block::no_lp:
      return "プリンタに出力できません（lp を起動できません: No such file or directory）";
    case Block::lp_fails:
      return "プリンタに出力できません（lp: No default destination）";
    case Block::no_renderer:
      return "プリンタに出力できません（lumi-print を起動できません: No such file or directory）";
    case Block::renderer_fails:
      return "プリンタに出力できません（lumi-print: no font）";
    default:
      return "";
  }
}

std::string dat_with_history() {
  std::string dat = fresh_dat();
  draw(Sawtooth{.holiday_every = 9}, {5}, kTodayNo - 80, kTodayNo, values_into(dat));
  set_name(dat, 5, "TESTMACHINE");
  return dat;
}

TEST(Sinks, AReportThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv";
  const std::string dat = dat_with_history();
  const std::string old_report = "an earlier report\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    std::vector<std::string> env;
    const std::string bin = sb.path("bin");
    mkdir(bin.c_str(), 0755);
    switch (c.block) {
      case Block::folder:
        mkdir(sb.path(c.file).c_str(), 0755);
        break;
      case Block::read_only:
        // As root, run as another user so that the mode applies.
        sb.prefix = unprivileged();
        chmod(sb.dat.c_str(), 0666);
        sb.write(c.file, old_report);
        chmod(sb.path(c.file).c_str(), 0444);
        break;
      case Block::no_lp:
        env.push_back("PATH=" + bin);  // setpriv, env and lp are not found there
        break;
      case Block::lp_fails:
        sb.write("bin/lp",
                 "#!/bin/sh\ncat >/dev/null\necho 'No default destination' >&2\nexit 1\n");
        chmod(sb.path("bin/lp").c_str(), 0755);
        env.push_back("PATH=" + bin + ":/usr/bin:/bin");
        break;
      case Block::no_renderer:
        std::remove(sb.path("lumi-print").c_str());
        env.push_back(stand_in_lp(sb));
        break;
      case Block::renderer_fails:
        sb.write("lumi-print",
                 "#!/bin/sh\ncat >/dev/null\necho 'lumi-print: no font' >&2\nexit 3\n");
        chmod(sb.path("lumi-print").c_str(), 0755);
        env.push_back(stand_in_lp(sb));
        break;
    }
    Result r = sb.run(c.keys, kToday, {}, env);
    EXPECT_EQ(r.status, 0) << utf8(r.out);
    const char* said = c.file ? "に出力できません" : printer_message(c.block);
    EXPECT_NE(r.out.find(sjis(said)), std::string::npos) << utf8(r.out);
    // Back at the menu after the message, and the data as it was.
    EXPECT_NE(r.out.rfind(sjis("6:終了 > ")), std::string::npos);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    if (c.block == Block::folder) {
      struct stat st;
      EXPECT_TRUE(stat(sb.path(c.file).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    if (c.block == Block::read_only) {
      EXPECT_EQ(sb.read(c.file), old_report);
    }
    if (c.block == Block::no_renderer || c.block == Block::renderer_fails) {
      EXPECT_TRUE(take_lp_jobs(sb).empty());  // nothing half made goes to the printer
    }
  }
}

}  // namespace
}  // namespace lumitest
