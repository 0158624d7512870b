// lumi-data and lumi share the data file's locks: while lumi runs, what
// reads goes on and never sees half a change, and what writes is refused;
// while an import writes, lumi is refused. (What an import stopped at any
// moment leaves: crash_points_test.cc.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/lock.h"
#include "support/lumi_data_harness.h"
#include "support/proc_locks.h"

namespace lumitest {
namespace {

std::string some_data() {
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 1, 3, 250);
  set_name(dat, 3, "THREE");
  return dat;
}

// An import of many rows, and the data file it makes of `dat`: every
// machine from 1995 on, on the days a test does not use otherwise.
std::string big_csv(const std::string& dat, uint32_t days, std::string& after) {
  std::string csv = "date,machine,odds\n";
  after = dat;
  for (uint32_t d = 0; d < days; ++d) {
    std::string date = [&] {
      time_t t = (static_cast<time_t>(d) + 9131) * 86400;  // 9131: days from 1970 to 1995
      char buf[16];
      strftime(buf, sizeof buf, "%Y-%m-%d", gmtime(&t));
      return std::string(buf);
    }();
    for (int m = 10; m < 66; ++m) {
      int v = 100 + (d * 7 + m) % 900;
      csv += date + "," + std::to_string(m) + "," + std::to_string(v) + "\n";
      set_value(after, d, m, static_cast<int16_t>(v));
    }
  }
  return csv;
}

// True while someone holds the run lock of the file `path` names now
// exclusively: in a sandbox, the import under test. Looking takes no lock
// of its own, which would refuse the import the lock it is about to take.
bool holds_lock(const std::string& path) {
  return lock_listed(path, platform::kRunLockAt, "WRITE", false);
}

const char kBesideLumi[] =
    "lumi の実行中に読んだので、これより後に lumi で入力された値は含まれません\n";

// While lumi runs, what only reads goes on, reads what lumi has stored so
// far and says that what is typed later is not in it; what writes is
// refused and changes nothing.
TEST(LumiDataLock, ReadingCommandsReadBesideLumiWritingOnesAreRefused) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  sb.write("in.csv", "date,machine,odds\n2026-12-18,1,200\n");
  mkdir(sb.path("saved").c_str(), 0755);
  sb.write("saved/LUMI-20261201-000000.DAT", fresh_dat());
  std::unique_ptr<Proc> lumi(sb.start());
  ASSERT_TRUE(lumi->wait_for(kMenu));
  // A value typed today: lumi has stored it and asks for the day before.
  lumi->send("3\n3\n300\n");
  ASSERT_TRUE(lumi->wait_for(sjis("2026/12/19 の確率")));
  std::string typed = dat;
  set_value(typed, kTodayNo, 3, 300);
  ASSERT_TRUE(sb.read("LUMI.DAT") == typed);
  struct Case {
    std::vector<std::string> args;
    std::string out;  // empty: not looked at
  } reading[] = {
      {{"export", "-o", sb.path("out.csv")}, ""},
      {{"export"},
       "date,machine,name,odds\r\n2026-12-19,3,THREE,250\r\n2026-12-20,3,THREE,300\r\n"},
      {{"machines"}, ""},
      {{"import", sb.path("in.csv"), "--dry-run"}, ""},
      {{"check"}, ""},
      {{"backups"}, ""},
      {{"rank"}, ""},
      {{"spec", "3"}, ""},
  };
  for (const Case& c : reading) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Result r = run_data(sb, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The list of copies reads the data file too, to set each copy
    // against it.
    EXPECT_EQ(r.err, kBesideLumi);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
  EXPECT_EQ(sb.read("out.csv"), reading[1].out);
  std::filesystem::remove(sb.path("out.csv"));
  // Beside the files: lumi's safety copy, made before the value.
  const std::vector<std::string> there = entries(sb.dir);
  const std::vector<std::vector<std::string>> writing = {
      {"import", sb.path("in.csv")},    {"backup"},
      {"backup", sb.path("elsewhere")}, {"restore", sb.path("saved/LUMI-20261201-000000.DAT")},
      {"spec", "3", "319.7"},
  };
  const std::string refused = "データファイル'" + sb.dat +
                              "'は lumi が使用中です（lumi を終えてから実行してください）。"
                              "何も変更していません\n";
  for (const auto& args : writing) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(sb.read("LUMI.DAT") == typed);
  EXPECT_EQ(entries(sb.dir), there);
  // lumi goes on as if nothing had happened.
  lumi->send("280\n*\n\n6\n");
  EXPECT_EQ(lumi->finish().status, 0);
  set_value(typed, kTodayNo - 1, 3, 280);
  EXPECT_TRUE(sb.read("LUMI.DAT") == typed);
  // Without lumi, nothing is said about it.
  Result after = run_data(sb, {"export"});
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(has(after.out, "2026-12-19,3,THREE,280\r\n")) << after.out;
}

// Machine 5 with values and a name, and machine 3 beside it; and the same
// file once machine 5 is initialised.
void initialisation_files(std::string& before, std::string& after) {
  before = some_data();
  for (uint32_t d = 0; d < 40; ++d) set_value(before, kTodayNo - 200 * d, 5, 100 + d);
  set_value(before, 0, 5, 123);
  set_name(before, 5, "FIVE");
  after = before;
  for (uint32_t d = 0; d < 40; ++d) set_value(after, kTodayNo - 200 * d, 5, -1);
  set_value(after, 0, 5, -1);
  set_name(after, 5, "______________________");
}

// What export writes of `dat`, with no lumi running.
std::string exported(const std::string& dat) {
  Sandbox sb;
  sb.write("LUMI.DAT", dat);
  Result r = run_data(sb, {"export"});
  EXPECT_EQ(r.status, 0);
  return r.out;
}

const std::string kInitialise = sjis("\n初期化をする台を選んで下さい > ");

// A reader reading when lumi is asked to initialise a machine: lumi waits
// until the reading is done, so an export meanwhile sees the machine whole
// as it was; once lumi is through, all of it cleared.
TEST(LumiDataLock, AnInitialisationWaitsForAReader) {
  std::string before, after;
  initialisation_files(before, after);
  const std::string old_export = exported(before), new_export = exported(after);
  ASSERT_NE(old_export, new_export);
  Sandbox sb;
  sb.write("LUMI.DAT", before);
  std::unique_ptr<Proc> lumi(sb.start());
  ASSERT_TRUE(lumi->wait_for(kMenu));
  // A reader in the middle of its reading: it holds the shared lock.
  std::unique_ptr<platform::LockedFile> reader;
  ASSERT_TRUE(platform::open_locked(sb.dat, platform::Lock::shared, reader).is_ok());
  lumi->send("1\n5\n");
  ASSERT_TRUE(lumi->wait_for(sjis("初期化中です")));
  ASSERT_TRUE(wait_until_listed(sb.dat, platform::kContentLockAt, "WRITE", true));
  EXPECT_TRUE(sb.read("LUMI.DAT") == before);
  // Another reader comes while lumi waits, and reads the machine as it was.
  Result r = run_data(sb, {"export"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, old_export);
  EXPECT_EQ(r.err, kBesideLumi);
  reader.reset();
  ASSERT_TRUE(lumi->wait_for(kInitialise, 2));
  EXPECT_TRUE(sb.read("LUMI.DAT") == after);
  r = run_data(sb, {"export"});
  EXPECT_EQ(r.out, new_export);
  lumi->send("\n6\n");
  EXPECT_EQ(lumi->finish().status, 0);
  EXPECT_TRUE(sb.read("LUMI.DAT") == after);
}

// The reverse: lumi in the middle of an initialisation (stopped there,
// the file half cleared) when an export starts. The export waits for lumi
// and sees the machine wholly cleared.
TEST(LumiDataLock, AReaderWaitsForAnInitialisation) {
  std::string before, after;
  initialisation_files(before, after);
  const std::string new_export = exported(after);
  bool caught = false;
  for (int attempt = 0; attempt < 30 && !caught; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Sandbox sb;
    sb.write("LUMI.DAT", before);
    std::unique_ptr<Proc> lumi(sb.start());
    ASSERT_TRUE(lumi->wait_for(kMenu));
    lumi->send("1\n5\n");
    // Until lumi holds the content lock, or has cleared the name, the last
    // thing it does: then it was missed.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int fd = open(sb.dat.c_str(), O_RDONLY | O_CLOEXEC);
    char name[22] = {};
    while (!lock_listed(sb.dat, platform::kContentLockAt, "WRITE", false) &&
           !child_ended(lumi->pid()) && std::chrono::steady_clock::now() < until &&
           !(pread(fd, name, 22, kNamesAt + 5 * 22) == 22 && name[0] == '_')) {
    }
    close(fd);
    caught =
        stop_child(lumi->pid()) && lock_listed(sb.dat, platform::kContentLockAt, "WRITE", false);
    if (caught) {
      std::unique_ptr<Proc> reader = start_data(sb, {"export"});
      EXPECT_TRUE(wait_until_listed(sb.dat, platform::kContentLockAt, "READ", true));
      EXPECT_FALSE(child_ended(reader->pid()));
      lumi->signal(SIGCONT);
      Result r = reader->finish();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(utf8(r.out), new_export);
      EXPECT_EQ(r.err, kBesideLumi);
    } else {
      lumi->signal(SIGCONT);
    }
    ASSERT_TRUE(lumi->wait_for(kInitialise, 2));
    lumi->send("\n6\n");
    EXPECT_EQ(lumi->finish().status, 0);
    EXPECT_TRUE(sb.read("LUMI.DAT") == after);
  }
  ASSERT_TRUE(caught) << "never caught lumi inside its initialisation";
}

// lumi refused at its start says who holds the data file, as far as that
// is known, and leaves it alone.
TEST(LumiDataLock, LumiSaysWhoHoldsTheFile) {
  struct Case {
    const char* what;
    platform::Lock role;  // held by this process; `bare`: only the run byte, saying nothing
    bool bare;
    const char* holder;
  } cases[] = {
      {"another lumi", platform::Lock::run, false, "他の lumi "},
      {"an import", platform::Lock::exclusive, false, "lumi-data "},
      {"a safety copy", platform::Lock::apart, false, "lumi-data "},
      {"a program that does not say", platform::Lock::run, true, "他のプログラム"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    const std::string dat = some_data();
    sb.write("LUMI.DAT", dat);
    std::unique_ptr<platform::LockedFile> held;
    int bare = -1;
    if (c.bare) {
      bare = open(sb.dat.c_str(), O_RDWR | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = platform::kRunLockAt;
      fl.l_len = 1;
      ASSERT_EQ(fcntl(bare, F_OFD_SETLK, &fl), 0);
    } else {
      ASSERT_TRUE(platform::open_locked(sb.dat, c.role, held).is_ok());
    }
    Result r = sb.run("6\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        has(r.out, sjis("\nデータファイル'" + sb.dat + "'は" + c.holder + "が使用中です。")))
        << utf8(r.out);
    EXPECT_FALSE(has(r.out, kMenu));
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    if (bare >= 0) close(bare);
  }
}

// An import of in.csv over `dat`, from a fresh start, stopped (SIGSTOP)
// once `held` says it holds the lock looked for; `caught` says whether it
// was stopped holding it, or ended (or ran past a minute) first.
std::unique_ptr<Proc> import_stopped_holding(Sandbox& sb, const std::string& dat,
                                             const std::function<bool()>& held, bool& caught) {
  sb.write("LUMI.DAT", dat);
  std::filesystem::remove_all(sb.path("backup"));
  std::unique_ptr<Proc> import = start_data(sb, {"import", sb.path("in.csv")});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!held() && !child_ended(import->pid()) && std::chrono::steady_clock::now() < until) {
  }
  caught = stop_child(import->pid()) && held();
  return import;
}

TEST(LumiDataLock, LumiIsRefusedWhileAnImportHoldsTheFile) {
  Sandbox sb;
  const std::string dat = some_data();
  std::string after;
  sb.write("in.csv", big_csv(dat, 2000, after));
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    std::unique_ptr<Proc> import = import_stopped_holding(
        sb, dat, [&] { return holds_lock(sb.dat); }, caught);
    if (caught) {
      Result lumi = sb.run("6\n");
      EXPECT_EQ(lumi.status, 1);
      EXPECT_TRUE(has(utf8(lumi.out), "lumi-data が使用中です")) << utf8(lumi.out);
      EXPECT_FALSE(has(lumi.out, kMenu));
      std::string now = sb.read("LUMI.DAT");
      EXPECT_TRUE(now == dat || now == after);
    }
    import->signal(SIGCONT);
    Result r = import->finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == after);
  }
  ASSERT_TRUE(caught) << "never caught the import holding the lock";
  Result lumi = sb.run("6\n");
  EXPECT_EQ(lumi.status, 0);
  EXPECT_TRUE(sb.read("LUMI.DAT") == after);
}

// What only a real process shows: a SIGKILL ends an import's locks with
// it, so the next program gets the file. (What the kill leaves in the
// folder at each moment: crash_points_test.cc.)
TEST(LumiDataLock, AnImportKilledWhileItHoldsTheFileLeavesItFree) {
  Sandbox sb;
  const std::string dat = some_data();
  std::string after;
  sb.write("in.csv", big_csv(dat, 2000, after));
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    std::unique_ptr<Proc> import = import_stopped_holding(
        sb, dat, [&] { return holds_lock(sb.dat); }, caught);
    import->signal(SIGKILL);
    import->finish();
  }
  ASSERT_TRUE(caught) << "never caught the import holding the lock";
  EXPECT_FALSE(holds_lock(sb.dat));
  const std::string now = sb.read("LUMI.DAT");
  EXPECT_TRUE(now == dat || now == after);
  Result lumi = sb.run("6\n");
  EXPECT_EQ(lumi.status, 0) << utf8(lumi.out);
  EXPECT_TRUE(has(lumi.out, kMenu));
  Result again = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == after);
}

// A reader that comes while an import rewrites the file waits for it,
// then reads the new file, which has taken the old one's name meanwhile.
TEST(LumiDataLock, AReaderWaitsForAnImportAndReadsTheNewFile) {
  Sandbox sb;
  const std::string dat = some_data();
  std::string after;
  sb.write("in.csv", big_csv(dat, 2000, after));
  const std::string new_export = exported(after);
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    std::unique_ptr<Proc> import = import_stopped_holding(
        sb, dat, [&] { return lock_listed(sb.dat, platform::kContentLockAt, "WRITE", false); },
        caught);
    if (caught) {
      std::unique_ptr<Proc> reader = start_data(sb, {"export"});
      EXPECT_TRUE(wait_until_listed(sb.dat, platform::kContentLockAt, "READ", true));
      EXPECT_FALSE(child_ended(reader->pid()));
      import->signal(SIGCONT);
      Result r = reader->finish();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(utf8(r.out), new_export);
      EXPECT_EQ(r.err, "");
    } else {
      import->signal(SIGCONT);
    }
    EXPECT_EQ(import->finish().status, 0);
    EXPECT_TRUE(sb.read("LUMI.DAT") == after);
  }
  ASSERT_TRUE(caught) << "never caught the import holding the lock";
}

}  // namespace
}  // namespace lumitest
