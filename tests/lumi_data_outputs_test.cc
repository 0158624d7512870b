// Where lumi-data's outputs (export -o, report -o, backtest and outlook --csv) go, run
// for real: devices, pipes and standard output are written into, folders,
// sockets and block devices refused, the data file's safety copies never
// touched; modes and owners; what reaches the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// A named machine with a few weeks of values, enough for every command.
std::string small_dat(const std::string& name = "M0") {
  std::string dat = fresh_dat();
  draw(Sawtooth{.base = 200, .step = 1, .span = 50}, {0}, kTodayNo - 40, kTodayNo,
       values_into(dat));
  set_name(dat, 0, name);
  return dat;
}

const std::string kHeader = "date,machine,name,odds\r\n";

// The commands that write a file, each with its output option.
struct Writer {
  const char* what;
  std::vector<std::string> args;  // the output path follows them
  std::string starts;             // what the written output begins with
};
const Writer kWriters[] = {
    {"export", {"export", "-o"}, kHeader},
    {"report", {"report", "-o"}, "<!DOCTYPE html>"},
    {"backtest", {"backtest", "--csv"}, "date,machine,name,odds,forecast,"},
    {"outlook", {"outlook", "--csv"}, "date,machine,name,odds,low,high,"},
};

bool make_node(const std::string& path, mode_t type, int major_no, int minor_no) {
  return mknod(path.c_str(), type | 0666, makedev(major_no, minor_no)) == 0;
}

mode_t type_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(LumiDataOutputs, DevicesArePutIntoNeverReplaced) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  if (!make_node(sb.path("null"), S_IFCHR, 1, 3) || !make_node(sb.path("full"), S_IFCHR, 1, 7))
    GTEST_SKIP() << "cannot make device nodes here (not root, or a nodev file system)";
  for (const Writer& w : kWriters) {
    std::vector<std::string> args = w.args;
    args.push_back(sb.path("null"));
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << w.what << "\n" << r.err;
    EXPECT_EQ(type_of(sb.path("null")), S_IFCHR) << w.what;

    args.back() = sb.path("full");
    r = run_data(sb, args);
    EXPECT_EQ(r.status, 1) << w.what;
    EXPECT_TRUE(has(r.err, "に書き出せません: ディスクに空きがありません")) << w.what << r.err;
    EXPECT_EQ(type_of(sb.path("full")), S_IFCHR) << w.what;
  }
  EXPECT_EQ(entries(sb.dir),
            (std::vector<std::string>{"LUMI.DAT", "full", "lumi", "lumi-data", "null"}));
}

TEST(LumiDataOutputs, PipesAndStandardOutputAreWrittenInto) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  // A FIFO: the output reaches its reader, and the FIFO stays.
  ASSERT_EQ(mkfifo(sb.path("fifo").c_str(), 0600), 0);
  for (const Writer& w : kWriters) {
    // Our own writer end keeps the reader from an end of file before
    // lumi-data comes, and lets it end when lumi-data wrote elsewhere.
    int in = open(sb.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int keep = open(sb.path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(keep, 0);
    fcntl(in, F_SETFL, 0);
    std::future<std::string> read = std::async(std::launch::async, [in] {
      std::string got;
      char buf[4096];
      for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) got.append(buf, n);
      return got;
    });
    std::vector<std::string> args = w.args;
    args.push_back(sb.path("fifo"));
    Result r = run_data(sb, args);
    close(keep);
    EXPECT_EQ(r.status, 0) << w.what << r.err;
    EXPECT_TRUE(read.get().starts_with(w.starts)) << w.what;
    close(in);
    EXPECT_EQ(type_of(sb.path("fifo")), S_IFIFO);
  }
  // "-" and /dev/stdout are standard output; no file named "-" appears.
  for (const char* to : {"-", "/dev/stdout", "/dev/fd/1"}) {
    Result r = run_data(sb, {"export", "-o", to});
    EXPECT_EQ(r.status, 0) << to << r.err;
    EXPECT_TRUE(r.out.starts_with(kHeader)) << to;
  }
  // Each writer's output alone on standard output, whole, to be
  // redirected; what it says goes to standard error.
  for (const Writer& w : kWriters) {
    std::vector<std::string> args = w.args;
    args.push_back("-");
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << w.what << r.err;
    EXPECT_TRUE(r.out.starts_with(w.starts)) << w.what << "\n" << r.out.substr(0, 200);
    EXPECT_FALSE(has(r.err, "- に")) << w.what << r.err;
  }
  EXPECT_TRUE(has(run_data(sb, {"report", "-o", "-"}).err, "標準出力に書き出しました"));
  EXPECT_FALSE(sb.exists("-"));
  // Standard output on a file the shell opened for appending: what was in
  // it stays, and it stays the same file.
  add_lumi_data(sb);
  sb.write("log.txt", "KEEP\n");
  struct stat before, after;
  ASSERT_EQ(stat(sb.path("log.txt").c_str(), &before), 0);
  const std::string env = fake_time_words(kToday);
  std::string cmd = "cd " + sb.dir + " && env LC_ALL=C.UTF-8" + env +
                    " ./lumi-data export -o /dev/stdout >>log.txt";
  EXPECT_EQ(system(cmd.c_str()), 0);
  ASSERT_EQ(stat(sb.path("log.txt").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(sb.read("log.txt").starts_with("KEEP\n" + kHeader)) << sb.read("log.txt");
}

TEST(LumiDataOutputs, FoldersSocketsAndBlockDevicesAreRefused) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  mkdir(sb.path("folder").c_str(), 0755);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = sb.path("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string path;
    const char* says;
    mode_t type;
  };
  std::vector<Case> cases = {{sb.path("folder"), "はフォルダです", S_IFDIR},
                             {sock_path, "はソケットです", S_IFSOCK}};
  if (make_node(sb.path("block"), S_IFBLK, 7, 0))  // a loop device's numbers; never opened
    cases.push_back({sb.path("block"), "はブロックデバイスです", S_IFBLK});
  for (const Writer& w : kWriters) {
    for (const Case& c : cases) {
      std::vector<std::string> args = w.args;
      args.push_back(c.path);
      Result r = run_data(sb, args);
      EXPECT_EQ(r.status, 1) << w.what << " " << c.path;
      EXPECT_TRUE(has(r.err, std::string(c.says) + "。何も書き出していません")) << r.err;
      EXPECT_EQ(type_of(c.path), c.type) << c.path;
    }
  }
  close(sock);
  EXPECT_TRUE(entries(sb.path("folder")).empty());
}

TEST(LumiDataOutputs, SafetyCopiesAndTheirFolderAreNeverTargets) {
  Sandbox sb;
  const std::string dat = small_dat();
  sb.write("LUMI.DAT", dat);
  ASSERT_EQ(run_data(sb, {"backup"}).status, 0);
  std::vector<std::string> copies = entries(sb.path("backup"));
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = "backup/" + copies[0];
  symlink("backup", sb.path("linked").c_str());
  symlink(copy.c_str(), sb.path("copy-link.csv").c_str());
  for (const Writer& w : kWriters) {
    for (const std::string& target : {copy, std::string("backup/new.csv"), "linked/" + copies[0],
                                      std::string("copy-link.csv")}) {
      std::vector<std::string> args = w.args;
      args.push_back(sb.path(target));
      Result r = run_data(sb, args);
      EXPECT_EQ(r.status, 1) << w.what << " " << target;
      EXPECT_TRUE(has(r.err, "安全コピーのフォルダ")) << r.err;
    }
  }
  EXPECT_EQ(entries(sb.path("backup")), copies);
  EXPECT_TRUE(copy_content(sb, copy) == dat);
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

TEST(LumiDataOutputs, NewFilesFollowTheUmaskReplacedOnesKeepModeAndOwner) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  auto mode = [&](const std::string& f) {
    struct stat st;
    return stat(sb.path(f).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  struct Case {
    mode_t umask_to;
    mode_t made;
  } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}};
  for (const Case& c : cases) {
    for (const Writer& w : kWriters) {
      std::string name = std::string(w.what) + "-" + std::to_string(c.umask_to);
      std::vector<std::string> args = w.args;
      args.push_back(sb.path(name));
      mode_t old = umask(c.umask_to);
      Result r = run_data(sb, args);
      umask(old);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(mode(name), c.made) << name;
    }
  }
  // A replaced file keeps its mode, and (as root may) its owner and group.
  sb.write("kept.csv", "old");
  chmod(sb.path("kept.csv").c_str(), 0604);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(sb.path("kept.csv").c_str(), 4321, 4322), 0);
  }
  // And through a link the link stays, the file it leads to is replaced.
  symlink("kept.csv", sb.path("link.csv").c_str());
  for (const Writer& w : kWriters) {
    std::vector<std::string> args = w.args;
    args.push_back(sb.path("link.csv"));
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(type_of(sb.path("link.csv")), S_IFLNK);
    EXPECT_TRUE(sb.read("kept.csv").starts_with(w.starts)) << w.what;
    EXPECT_EQ(mode("kept.csv"), 0604u) << w.what;
    struct stat st;
    ASSERT_EQ(stat(sb.path("kept.csv").c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
  }
}

TEST(LumiDataOutputs, ControlBytesOfNamesReachNoTerminal) {
  Sandbox sb;
  // An OSC sequence that would retitle the terminal, and a bell.
  const std::string name = "\x1b]0;X\x07Y";
  sb.write("LUMI.DAT", small_dat(name));
  for (std::vector<std::string> args :
       {std::vector<std::string>{"machines"}, {"rank"}, {"backtest", "--machines", "0"}}) {
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << args[0] << r.err;
    EXPECT_TRUE(has(r.out, "?]0;X?Y")) << args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args[0];
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << args[0];
  }
  // The export is data: its bytes stay the name's own.
  Result r = run_data(sb, {"export", "--to", "2026-12-01", "--from", "2026-12-01"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "2026-12-01,0," + name + ",")) << r.out;
}

TEST(LumiDataOutputs, DatesOutsideTheFileAndReversedRangesAreBadCommandLines) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"backtest", "--to", "1994-12-31"},
       "日付は 1995-01-01 から 2099-12-31 までです: 1994-12-31"},
      {{"report", "-o", "r.html", "--to", "1994-12-31"}, "までです: 1994-12-31"},
      {{"export", "--from", "2100-01-01"}, "までです: 2100-01-01"},
      {{"export", "--from", "19941231"}, "までです: 19941231"},
      {{"rank", "--day", "1000-01-01"}, "までです: 1000-01-01"},
      {{"export", "--to", "2026-01-01", "--from", "2026-01-02"},
       "--from の日 2026-01-02 が --to の日 2026-01-01 より後です"},
      {{"backtest", "--from", "2026-12-20", "--to", "2026-12-19"}, "より後です"},
  };
  for (const Case& c : cases) {
    Result r = run_data(sb, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
  }
  EXPECT_FALSE(sb.exists("r.html"));
  // The first and the last day, and one day as a range, are fine.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"export", "--from", "1995-01-01", "--to", "2099-12-31"},
        {"export", "--from", "2026-12-01", "--to", "2026-12-01"}}) {
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(LumiDataOutputs, CommandLineAndSystemErrorsInJapanese) {
  Sandbox sb;
  sb.write("LUMI.DAT", small_dat());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "コマンドがありません"},
      {{"nonsense"}, 2, "そういうコマンドはありません: nonsense"},
      {{"restore"}, 2, "COPY を指定して下さい"},
      {{"import"}, 2, "FILE を指定して下さい"},
      {{"report"}, 2, "オプション --output が必要です"},
      {{"import", "a.csv", "b.csv"}, 2, "分からない引数です: b.csv"},
      {{"machines", "--bogus", "x"}, 2, "分からない引数です: --bogus x"},
      {{"export", "--from"}, 2, "--from の値がありません"},
      {{"export", "--from", "2026-01-01", "--from", "2026-01-02"},
       2,
       "--from は一度だけ指定できます"},
      {{"import", "none.csv"}, 1, "を開けません: ファイルまたはフォルダがありません"},
      {{"export", "-o", "/nonexistent/x.csv"},
       1,
       "に書き出せません: ファイルまたはフォルダがありません"},
  };
  for (const Case& c : cases) {
    Result r = run_data(sb, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    // No English sentence of the parser's or the system's shows through.
    for (const char* english : {"required", "expected", "argument", "such file", "missing"})
      EXPECT_FALSE(has(r.err, english)) << r.err;
  }
}

}  // namespace
}  // namespace lumitest
