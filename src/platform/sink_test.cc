#include "platform/sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script_console.h"
#include "support/harness.h"

namespace platform {
namespace {

using lumitest::sjis;

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/lumi-sink-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string at(const std::string& name) const { return path + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& name) const {
    struct stat st;
    return lstat(at(name).c_str(), &st) == 0;
  }
};

// Three reports of different lengths, as the all-machines run appends them.
const std::vector<std::string> kReports = {
    std::string(300, 'a') + "\n", std::string(500, 'b') + "\n", std::string(200, 'c') + "\n"};

// While alive, writes past `bytes` in any file fail with EFBIG (SIGXFSZ
// ignored), after as much as fits.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_signal_;
};

TEST(Appender, AppendsWholeReportsToTheFileCheckedAtTheOpening) {
  TempDir t;
  t.put("LUMI.ALL", "OLD\n");
  lumitest::ScriptConsole con("");
  Appender file(t.at("LUMI.ALL"));
  ASSERT_TRUE(file.add(kReports[0]));
  // The name given to another file meanwhile: the reports still go to the
  // file that was checked, and the other one is left as it is.
  ASSERT_EQ(rename(t.at("LUMI.ALL").c_str(), t.at("moved").c_str()), 0);
  t.put("LUMI.ALL", "someone else's\n");
  EXPECT_TRUE(file.add(kReports[1]));
  EXPECT_TRUE(file.add(kReports[2]));
  EXPECT_TRUE(file.finish());
  EXPECT_EQ(t.get("moved"), "OLD\n" + kReports[0] + kReports[1] + kReports[2]);
  EXPECT_EQ(t.get("LUMI.ALL"), "someone else's\n");
  EXPECT_EQ(con.out, "");
}

TEST(Appender, NoReportMakesNoFile) {
  TempDir t;
  lumitest::ScriptConsole con("");
  {
    Appender file(t.at("LUMI.ALL"));
    EXPECT_TRUE(file.finish());
  }
  { Appender unfinished(t.at("LUMI.ALL")); }
  EXPECT_FALSE(t.has("LUMI.ALL"));
  EXPECT_EQ(con.out, "");
}

TEST(Appender, AReportThatDoesNotGetInWholeIsTakenOutAndEndsTheRun) {
  struct Case {
    const char* what;
    const char* old;  // the file before the run, or nullptr for none
    size_t room;      // bytes the file may grow to: within the failing report
    size_t added;     // reports that got in whole
  } cases[] = {
      {"the second of three, appending", "OLD\n", 4 + 300 + 250, 1},
      {"the first, appending", "OLD\n", 4 + 150, 0},
      {"the first, to a file made now", nullptr, 150, 0},
      {"the second, to a file made now", nullptr, 300 + 250, 1},
      {"the first, to an empty file", "", 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    if (c.old) t.put("LUMI.ALL", c.old);
    lumitest::ScriptConsole con("");
    Appender file(t.at("LUMI.ALL"));
    std::vector<bool> ok;
    {
      SizeLimit limit(c.room);
      for (const std::string& r : kReports) ok.push_back(file.add(r));
    }
    EXPECT_FALSE(file.finish());
    std::vector<bool> want(kReports.size(), false);
    for (size_t i = 0; i < c.added; ++i) want[i] = true;
    EXPECT_EQ(ok, want);
    std::string kept = c.old ? c.old : "";
    for (size_t i = 0; i < c.added; ++i) kept += kReports[i];
    // A file this run made and that kept nothing of it is gone; one that
    // was there stays, empty as it was if need be.
    EXPECT_EQ(t.has("LUMI.ALL"), !kept.empty() || c.old != nullptr);
    EXPECT_EQ(t.get("LUMI.ALL"), kept);
    EXPECT_EQ(con.out, sjis("\nファイル'") + t.at("LUMI.ALL") +
                           sjis("'への出力に失敗しました: File too large\n"
                                "ファイルは出力前のままです\n"));
  }
}

TEST(Appender, WhatMayNotBeWrittenIsRefusedAtTheFirstReport) {
  enum Thing { link_to_file, dangling_link, fifo, folder, data_file };
  struct Case {
    const char* what;
    Thing thing;
    const char* why;
  } cases[] = {
      {"a symbolic link to a file", link_to_file, "シンボリックリンクには出力しません"},
      {"a symbolic link to nothing", dangling_link, "シンボリックリンクには出力しません"},
      {"a FIFO", fifo, "通常のファイルではありません"},
      {"a folder", folder, "Is a directory"},
      {"the data file under another name", data_file, "データファイルと同じファイルです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string target = t.at("LUMI.ALL");
    t.put("other", "other\n");
    switch (c.thing) {
      case link_to_file:
        ASSERT_EQ(symlink("other", target.c_str()), 0);
        break;
      case dangling_link:
        ASSERT_EQ(symlink("nothing", target.c_str()), 0);
        break;
      case fifo:
        ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        break;
      case folder:
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        break;
      case data_file:
        ASSERT_EQ(link(t.at("other").c_str(), target.c_str()), 0);
        protect_file(t.at("other"));
        break;
    }
    struct stat before;
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    lumitest::ScriptConsole con("");
    {
      Appender file(target);
      EXPECT_FALSE(file.add(kReports[0]));
      EXPECT_FALSE(file.add(kReports[1]));  // said once
      EXPECT_FALSE(file.finish());
    }
    protect_file(t.at("none"));  // no data file guarded for the tests after
    EXPECT_EQ(con.out, sjis("\nファイル'") + target +
                           sjis(std::string("'に出力できません: ") + c.why + "\n"));
    struct stat after;
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(t.get("other"), "other\n");
    EXPECT_FALSE(t.has("nothing"));
  }
}

}  // namespace
}  // namespace platform
