// lumi --help and --version, and lumi-print's: a short word on what the
// program is, and the end, with no file touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/print_check.h"

namespace lumitest {
namespace {

TEST(Usage, LumiSaysWhatItIsAndEnds) {
  // One sandbox serves all the cases, so a data file left by an earlier case would also fail the
  // later ones.
  Sandbox sb;
  const std::string version = std::string("lumi ") + LUMI_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    bool help;  // else the version
  } cases[] = {
      {{"--help"}, true},     {{"/L", "--help"}, true},     {{"--help", "/L"}, true},
      {{"--version"}, false}, {{"/l", "--version"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = sb.run("", kToday, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (c.help) {
      // Each part is looked for on its own, so their order in the help is not checked. The output
      // is compared as Shift-JIS bytes and turned into UTF-8 only for the failure message.
      for (const std::string& part :
           {sjis("パチンコ予想ソフト"), sjis("使い方: lumi [/L]\n"), std::string("/L "),
            std::string("--help "), std::string("--version "),
            sjis("ファイルはプログラムファイルと同じフォルダ（") + sb.dir + sjis("/）にあります"),
            std::string("LUMI.DAT "), sjis("LUMI.000～LUMI.065"), std::string("LUMI.ALL "),
            std::string("backup/ "), sjis("lumi-data で行います（lumi-data --help）")})
        EXPECT_NE(r.out.find(part), std::string::npos) << utf8(part) << "\n" << utf8(r.out);
      EXPECT_TRUE(r.out.starts_with(std::string("lumi ") + LUMI_VERSION + " - ")) << utf8(r.out);
    } else {
      EXPECT_EQ(r.out, version);
    }
    EXPECT_FALSE(sb.exists("LUMI.DAT"));  // no run: no data file made
  }
}

// The match on --help is exact: --helpme, help and -h all go on to the menu, where the 6 from
// standard input ends the run with status 0.
TEST(Usage, OtherArgumentsStartLumiAsBefore) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"-h"}, {"help"}, {"--helpme"}, {"x", "/L"}}) {
    // A new sandbox for each case, so that the LUMI.DAT found below was made by this very run.
    Sandbox sb;
    Result r = sb.run("6\n", kToday, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.out.find(kBanner), std::string::npos) << args[0];
    EXPECT_TRUE(r.out.ends_with(kMenu + "6\n")) << args[0];
    EXPECT_TRUE(sb.exists("LUMI.DAT"));
  }
  // More than two arguments are an error as ever.
  Sandbox sb;
  // The error text is expected on standard output, not on standard error.
  Result r = sb.run("", kToday, {"a", "b", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(sjis("\nパラメータエラーです。\n")), std::string::npos);
}

TEST(Usage, LumiPrintSaysWhatItIs) {
  const std::string exe = LUMI_PRINT_BINARY;
  // Standard input is /dev/null, so a program that tried to read would meet end of file instead of
  // waiting.
  EXPECT_EQ(command_output(exe + " --help </dev/null | head -1"),
            "Usage: lumi-print [--help] [--version]\n");
  const std::string help = command_output(exe + " --help </dev/null");
  EXPECT_NE(help.find("PostScript"), std::string::npos);
  EXPECT_EQ(help.find("%!PS"), std::string::npos);  // no page made
  EXPECT_EQ(command_output(exe + " --version </dev/null"),
            std::string("lumi-print ") + LUMI_VERSION + "\n");
  // The redirection brings the error message into the captured text, and the echo adds the exit
  // status, so one comparison checks both.
  EXPECT_EQ(command_output(exe + " --bogus </dev/null 2>&1; echo status $?"),
            "lumi-print: unknown argument '--bogus' (see lumi-print --help)\nstatus 2\n");
}

}  // namespace
}  // namespace lumitest
