// The printer as the player meets it when something is wrong: the reason
// lp or the renderer gives stands in lumi's message under the page, and a
// printer that does not answer holds lumi up only for a bounded wait.
// The waits run on builds made for the tests alone, which wait a second
// where lumi and lumi-print wait half a minute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/harness.h"
#include "support/print_check.h"
#include "support/pty_proc.h"

namespace lumitest {
namespace {

const std::string kBrowserMenu =
    sjis("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
const char* kBrowserPrint = "4\n5\n5\n7\n\n6\n";  // machine 5's page to the printer, then quit

std::string dat_with_history() {
  std::string dat = fresh_dat();
  draw(Sawtooth{}, {5}, kTodayNo - 40, kTodayNo, values_into(dat));
  set_name(dat, 5, "GO");
  return dat;
}

void program(const Sandbox& sb, const std::string& file, const std::string& script) {
  sb.write(file, script);
  chmod(sb.path(file).c_str(), 0755);
}

// Whether the process whose number the file `pid_file` holds is gone (or
// a zombie left to init).
bool gone(const Sandbox& sb, const std::string& pid_file) {
  std::string pid = sb.read(pid_file);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  if (pid.empty()) return false;
  std::ifstream st("/proc/" + pid + "/stat");
  if (!st) return true;
  std::string n, name, state;
  st >> n >> name >> state;
  return state == "Z";
}

TEST(PrinterAnswers, TheHelpersOwnReasonStandsInTheMessage) {
  struct Case {
    const char* what;
    bool renderer;      // the renderer fails, else lp
    std::string says;   // on its standard error, then more lines
    std::string shown;  // what lumi says (UTF-8)
  } cases[] = {
      {"lp names itself", false, "lp: No default destination",
       "プリンタに出力できません（lp: No default destination）"},
      {"lp does not", false, "The printer or class does not exist.",
       "プリンタに出力できません（lp: The printer or class does not exist.）"},
      {"lp in the locale's Japanese", false, "lp: エラー - デフォルトの宛先がありません",
       "プリンタに出力できません（lp: エラー - デフォルトの宛先がありません）"},
      {"control bytes", false, "lp: \x1b]0;x\x07red", "プリンタに出力できません（lp: ?]0;x?red）"},
      {"the renderer", true, "lumi-print: the font IPAGothic is not installed",
       "プリンタに出力できません（lumi-print: the font IPAGothic is not installed）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    const std::string dat = dat_with_history();
    sb.write("LUMI.DAT", dat);
    std::vector<std::string> env = {stand_in_lp(sb)};
    const std::string script = "#!/bin/sh\ncat >/dev/null\nprintf '%s\\nmore\\nand more\\n' '" +
                               c.says + "' >&2\nexit 1\n";
    if (c.renderer)
      program(sb, "lumi-print", script);
    else {
      stand_in_renderer(sb);
      program(sb, "bin/lp", script);
    }
    Result r = sb.run(kBrowserPrint, kToday, {}, env);
    EXPECT_EQ(r.status, 0);
    // Said once, just above the browser's menu; nothing else of it anywhere.
    const std::string said = "\n" + sjis(c.shown) + "\n";
    EXPECT_NE(r.out.find(said + kBrowserMenu), std::string::npos) << utf8(r.out);
    EXPECT_EQ(count(r.out, sjis("more")), 0u) << utf8(r.out);
    EXPECT_EQ(r.err.find("more"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

TEST(PrinterAnswers, AHelperThatDoesNotAnswerIsStoppedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool renderer;  // the renderer hangs, else lp
    std::string shown;
  } cases[] = {
      {"lp", false, "プリンタが応答しません（lp が 1 秒たっても終わらないため止めました）"},
      {"the renderer", true,
       "プリンタが応答しません（lumi-print が 1 秒たっても終わらないため止めました）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    std::filesystem::copy_file(LUMI_QUICK_PRINTER_BINARY, sb.exe,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string dat = dat_with_history();
    sb.write("LUMI.DAT", dat);
    std::vector<std::string> env = {stand_in_lp(sb)};
    stand_in_renderer(sb);
    // Takes the job and never ends, nor does what it started.
    const std::string hang =
        "#!/bin/sh\ncat >/dev/null\nsleep 1000 &\necho $! > \"$0.child\"\nwait\n";
    program(sb, c.renderer ? "lumi-print" : "bin/lp", hang);
    std::unique_ptr<Proc> p = sb.start(kToday, {}, env);
    p->send(kBrowserPrint);
    // The bound is the program's; this one only keeps a broken build from
    // hanging the test.
    ASSERT_TRUE(p->wait_for(kBrowserMenu, 2, 60000)) << utf8(p->out());
    Result r = p->finish();
    EXPECT_EQ(r.status, 0);
    const std::string said = "\n" + sjis(c.shown) + "\n";
    EXPECT_NE(r.out.find(said + kBrowserMenu), std::string::npos) << utf8(r.out);
    // The keys typed meanwhile were kept: the run went on to its end.
    EXPECT_TRUE(r.out.ends_with(kMenu + "6\n")) << utf8(r.out);
    const std::string child = c.renderer ? "lumi-print.child" : "bin/lp.child";
    for (int i = 0; i < 200 && !gone(sb, child); ++i) usleep(10000);
    EXPECT_TRUE(gone(sb, child)) << "what the helper started was left running";
    EXPECT_TRUE(take_lp_jobs(sb).empty());
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

// Ctrl-C while lumi waits for the printer ends lumi and the helper with it,
// though the helper runs in a group of its own that the terminal's signal
// does not reach.
TEST(PrinterAnswers, CtrlCWhileWaitingEndsTheHelperToo) {
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  PtyOptions opt;
  opt.env = {stand_in_lp(sb)};
  stand_in_renderer(sb);
  program(sb, "bin/lp", "#!/bin/sh\ncat >/dev/null\nsleep 1000 &\necho $! > \"$0.child\"\nwait\n");
  PtyProc t(sb, opt);
  ASSERT_TRUE(t.wait_for("6:終了 > ")) << t.out;
  t.send("4\r5\r");
  ASSERT_TRUE(t.wait_for("7:終了 > ")) << t.out;
  t.send("5\r");
  for (int i = 0; i < 3000 && !sb.exists("bin/lp.child"); ++i) usleep(10000);
  ASSERT_TRUE(sb.exists("bin/lp.child"));
  usleep(100000);  // the pid written whole
  t.send("\x03");
  EXPECT_EQ(t.wait_exit(), 128 + SIGINT) << t.out;
  for (int i = 0; i < 200 && !gone(sb, "bin/lp.child"); ++i) usleep(10000);
  EXPECT_TRUE(gone(sb, "bin/lp.child")) << "the helper outlived lumi";
}

// A CUPS that takes the connection and never answers: the renderer says
// so and ends, in place of waiting a minute for the paper's size.
TEST(PrinterAnswers, TheRendererDoesNotWaitForACupsThatNeverAnswers) {
  char tmpl[] = "/tmp/lumi-cups-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string dir = tmpl, sock = dir + "/cups.sock";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 16), 0);  // connections are taken, never answered
  std::unique_ptr<Proc> p = start_child([&] {
    setenv("CUPS_SERVER", sock.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);  // no lpoptions of the user's
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    execl(LUMI_PRINT_QUICK_BINARY, "lumi-print", nullptr);
  });
  p->send("テスト\n");
  p->close_input();
  const int status = wait_child(p->pid(), 60000);
  ASSERT_EQ(status, 1) << "lumi-print still waits for CUPS";
  const std::string err = p->finish().err;  // reaped already: only its words are left
  EXPECT_EQ(err, "lumi-print: the printing system (CUPS at " + sock + ") does not answer\n");
  close(listener);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lumitest
