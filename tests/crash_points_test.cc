// Every moment at which a run can die while it changes a file: the
// operation runs on the in-memory file system, once to count its calls,
// then once for each call, stopped dead there by a kill or a power loss.
// What is left must be the old file whole or the new one whole, the safety
// copies sound, and once the next run has cleaned up what it cleans,
// nothing else. Then each call fails in turn (EIO, ENOSPC): the run says
// so, and the file is the old one (or, once the new one was in place, the
// new one).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lumi_data/cli.h"
#include "platform/fs.h"
#include "platform/memory_fs.h"
#include "platform/sink.h"
#include "script_console.h"
#include "store/backup.h"
#include "store/datafile.h"
#include "store/leftovers.h"
#include "store/packed.h"
#include "store/program_files.h"
#include "support/harness.h"

namespace lumitest {
namespace {

using platform::MemoryFs;

// The folder of the program's files, on the in-memory file system only.
const std::string kDir = "/lumi-crash-points";
const std::string kData = kDir + "/LUMI.DAT";
const std::string kBackup = kDir + "/backup";

// The in-memory file system in use for the test's scope, at the test's
// date.
struct OnMemory {
  OnMemory() {
    struct tm noon = {};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 20;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    fs.set_now(mktime(&noon));
    fs.make_dirs(kDir);
    platform::set_fs(&fs);
  }
  ~OnMemory() { platform::set_fs(nullptr); }
  MemoryFs fs;
};

// What stands in the folder, beside what the test expects there.
std::vector<std::string> others(const MemoryFs& fs, const std::string& dir,
                                const std::set<std::string>& expected) {
  std::vector<std::string> v;
  for (const std::string& n : fs.names(dir))
    if (!expected.count(n)) v.push_back(n);
  return v;
}

// One operation as the crash sweeps run it.
struct Operation {
  std::function<void(MemoryFs&)> before;  // the files as the run finds them
  std::function<bool()> run;              // true when the run says it succeeded
  // The file the run replaces, as it is after the run is stopped: true for
  // the new content, false for the old; a failure for anything else, or for
  // anything beside it that the next run does not clean up.
  std::function<bool(const MemoryFs&)> left;
  std::function<void()> next_run;  // cleans up what a stopped run left
  // After the next run: nothing but the expected files, sound.
  std::function<void(const MemoryFs&)> clean;
  std::string target;  // the path the new file is put at
};

// The calls the operation makes when nothing goes wrong, and the index
// (1-based) of the one that puts the new file in place.
size_t count_calls(const Operation& op, size_t& in_place) {
  OnMemory m;
  op.before(m.fs);
  EXPECT_TRUE(op.run());
  std::vector<MemoryFs::Call> calls = m.fs.calls();
  in_place = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const MemoryFs::Call& c = calls[i];
    if ((c.op == "rename" && c.path.ends_with(" -> " + op.target)) ||
        (c.op == "link_unnamed" && c.path == op.target) ||
        (c.op == "link" && c.path.ends_with(" -> " + op.target)))
      in_place = i + 1;
  }
  EXPECT_TRUE(op.left(m.fs)) << "the run left the old file";
  if (getenv("LUMI_CRASH_VERBOSE"))
    for (const MemoryFs::Call& c : calls)
      std::fprintf(stderr, "%s %s\n", c.op.c_str(), c.path.c_str());
  return calls.size();
}

// The ways a run ends, for the sweeps to run once each.
class CrashPoints : public testing::TestWithParam<MemoryFs::Crash> {};

std::string crash_name(const testing::TestParamInfo<MemoryFs::Crash>& info) {
  switch (info.param) {
    case MemoryFs::Crash::kill:
      return "Killed";
    case MemoryFs::Crash::power_loss:
      return "PowerLost";
    case MemoryFs::Crash::power_loss_names_written:
      return "PowerLostNamesWritten";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Ends, CrashPoints,
                         testing::Values(MemoryFs::Crash::kill, MemoryFs::Crash::power_loss,
                                         MemoryFs::Crash::power_loss_names_written),
                         crash_name);

struct Tally {
  int old_left = 0, new_left = 0;
};

// Stops the run at each of its calls in turn, by `how`.
Tally crash_everywhere(const Operation& op, MemoryFs::Crash how) {
  size_t in_place = 0;
  const size_t calls = count_calls(op, in_place);
  EXPECT_GT(in_place, 0u) << "no call put the new file in place";
  Tally t;
  // The last point is after the last call: the run done, what it made
  // may still not be on disk.
  for (size_t n = 1; n <= calls + 1; ++n) {
    SCOPED_TRACE("stopped at call " + std::to_string(n) + " of " + std::to_string(calls));
    OnMemory m;
    op.before(m.fs);
    m.fs.crash_at(n, how);
    const bool ok = op.run();
    if (n > calls) {
      EXPECT_TRUE(ok);
      m.fs.crash_now(how);
    }
    EXPECT_TRUE(m.fs.crashed());
    m.fs.restart();
    const bool fresh = op.left(m.fs);
    // Stopped before the new file was in place, the old one is there;
    // after, the new one, unless the power took its name back.
    if (how == MemoryFs::Crash::power_loss) {
      if (n <= in_place) {
        EXPECT_FALSE(fresh);
      }
    } else {
      EXPECT_EQ(fresh, n > in_place);
    }
    (fresh ? t.new_left : t.old_left)++;
    op.next_run();
    m.fs.restart();
    op.clean(m.fs);
    if (testing::Test::HasFatalFailure()) break;
  }
  return t;
}

// Fails each call in turn with `err`: the run says it failed and left the
// old file, or that it succeeded with the new one; a failure after the new
// file was in place (the folder's sync, say) may leave the new one too.
Tally fail_everywhere(const Operation& op, int err) {
  size_t in_place = 0;
  const size_t calls = count_calls(op, in_place);
  Tally t;
  int tolerated = 0;
  for (size_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " failed with " +
                 std::to_string(err));
    OnMemory m;
    op.before(m.fs);
    m.fs.fail_call(n, err);
    const bool ok = op.run();
    m.fs.restart();
    const bool fresh = op.left(m.fs);
    if (ok) {
      EXPECT_TRUE(fresh) << "said it succeeded, left the old file";
      ++tolerated;
    } else if (n < in_place) {
      EXPECT_FALSE(fresh);
    }
    (fresh ? t.new_left : t.old_left)++;
  }
  std::printf(
      "%zu calls; failing one: %d failed runs left the old file, %d the new one, %d "
      "were got over\n",
      calls, t.old_left, t.new_left - tolerated, tolerated);
  return t;
}

// ---- lumi-data import and restore ----------------------------------------

// lumi-data run in this process with `args`, its output taken aside; true
// when it ends with 0.
bool lumi_data(std::vector<std::string> args) {
  args.insert(args.begin(), {LUMI_DATA_BINARY, "--file", kData});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = lumi_data::run(static_cast<int>(args.size()), argv.data());
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string complained = testing::internal::GetCapturedStderr();
  if (getenv("LUMI_CRASH_VERBOSE")) std::fprintf(stderr, "%s%s", said.c_str(), complained.c_str());
  return status == 0;
}

std::string with_values() {
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 1, 3, 250);
  set_name(dat, 3, "THREE                 ");
  return dat;
}

// The copies in the backup folder, each read back whole; a failure for
// one that is not.
std::map<std::string, std::string> copies(const MemoryFs& fs) {
  std::map<std::string, std::string> found;
  for (const std::string& n : fs.names(kBackup)) {
    std::string bytes;
    platform::Status s = store::read_copy(kBackup + "/" + n, n, bytes);
    EXPECT_TRUE(s.is_ok()) << n << ": " << utf8(s.message());
    found[n] = bytes;
  }
  return found;
}

// The data file as it is after a stopped rewrite: `was` or `now`, whole;
// beside it only the backup folder and a new file a rewrite had named but
// not yet renamed into place (the next rewrite removes it).
bool data_left(const MemoryFs& fs, const std::string& was, const std::string& now) {
  const std::string at = fs.content(kData);
  EXPECT_TRUE(at == was || at == now) << "a data file of " << at.size() << " bytes";
  for (const std::string& n : others(fs, kDir, {"LUMI.DAT", "backup"})) {
    EXPECT_TRUE(n.starts_with("LUMI.DAT.new-")) << n;
    EXPECT_TRUE(fs.content(kDir + "/" + n) == now) << n << " is not the new file whole";
  }
  return at == now;
}

// A CSV for lumi-data to read, in memory beside the data file's folder.
struct Csv {
  explicit Csv(std::string csv) : text(std::move(csv)) {}
  void put_on(MemoryFs& fs) const { fs.put(path, text, 0644); }
  std::string text;
  std::string path = "/in/import.csv";
};

Operation import_operation(const Csv& csv, const std::string& was, const std::string& now) {
  Operation op;
  op.target = kData;
  op.before = [&was, &csv](MemoryFs& fs) {
    fs.put(kData, was, 0644);
    csv.put_on(fs);
  };
  op.run = [&csv] { return lumi_data({"import", csv.path}); };
  op.left = [&was, &now](const MemoryFs& fs) {
    // Each safety copy is whole: the file as it was.
    for (const auto& [name, bytes] : copies(fs)) EXPECT_TRUE(bytes == was) << name;
    return data_left(fs, was, now);
  };
  // The next import finishes the work.
  op.next_run = [&csv] { EXPECT_TRUE(lumi_data({"import", csv.path})); };
  op.clean = [&was, &now](const MemoryFs& fs) {
    EXPECT_TRUE(fs.content(kData) == now);
    EXPECT_EQ(others(fs, kDir, {"LUMI.DAT", "backup"}), std::vector<std::string>{});
    std::map<std::string, std::string> c = copies(fs);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c.begin()->second == was);
  };
  return op;
}

// The import's new content, found by an import that runs through.
std::string imported(const Csv& csv, const std::string& was) {
  OnMemory m;
  m.fs.put(kData, was, 0644);
  csv.put_on(m.fs);
  EXPECT_TRUE(lumi_data({"import", csv.path}));
  return m.fs.content(kData);
}

const char kImportCsv[] =
    "date,machine,odds\n"
    "2026-12-18,5,300\n"
    "2026-12-19,5,310\n"
    "2026-12-19,7,150\n";

TEST_P(CrashPoints, AnImportStoppedAtAnyCallLeavesTheOldFileOrTheNew) {
  const Csv csv(kImportCsv);
  const std::string was = with_values();
  const std::string now = imported(csv, was);
  ASSERT_FALSE(now == was);
  Tally t = crash_everywhere(import_operation(csv, was, now), GetParam());
  EXPECT_GT(t.old_left, 0);
  EXPECT_GT(t.new_left, 0);
}

TEST(FailedCalls, AnImportSaysSoAndLeavesTheOldFile) {
  const Csv csv(kImportCsv);
  const std::string was = with_values();
  const std::string now = imported(csv, was);
  const Operation op = import_operation(csv, was, now);
  for (int err : {EIO, ENOSPC}) {
    Tally t = fail_everywhere(op, err);
    EXPECT_GT(t.old_left, 0);
  }
}

// A restore of the copy `kept` (holding `copy`) over a data file holding
// `was`: the data file afterwards holds `copy`, and a safety copy of `was`
// is kept beside the one restored.
const std::string kKept = kBackup + "/LUMI-20261201-120000.DAT.zst";

Operation restore_operation(const std::string& was, const std::string& copy) {
  Operation op;
  op.target = kData;
  op.before = [&was, &copy](MemoryFs& fs) {
    fs.put(kData, was, 0644);
    fs.put(kKept, store::pack(copy), 0644);
  };
  op.run = [] { return lumi_data({"restore", kKept}); };
  auto sound_copies = [&was, &copy](const MemoryFs& fs, bool whole) {
    std::map<std::string, std::string> c = copies(fs);
    ASSERT_TRUE(c.count("LUMI-20261201-120000.DAT.zst"));
    EXPECT_TRUE(c["LUMI-20261201-120000.DAT.zst"] == copy);
    c.erase("LUMI-20261201-120000.DAT.zst");
    if (whole) {
      EXPECT_EQ(c.size(), 1u) << "not one copy of the file as it was";
    }
    for (const auto& [name, bytes] : c) EXPECT_TRUE(bytes == was) << name;
  };
  op.left = [&was, &copy, sound_copies](const MemoryFs& fs) {
    sound_copies(fs, false);
    return data_left(fs, was, copy);
  };
  op.next_run = [] { EXPECT_TRUE(lumi_data({"restore", kKept})); };
  op.clean = [&copy, sound_copies](const MemoryFs& fs) {
    EXPECT_TRUE(fs.content(kData) == copy);
    EXPECT_EQ(others(fs, kDir, {"LUMI.DAT", "backup"}), std::vector<std::string>{});
    sound_copies(fs, true);
  };
  return op;
}

std::string restored_copy() {
  std::string copy = fresh_dat();
  set_value(copy, kTodayNo - 2, 8, 400);
  return copy;
}

TEST_P(CrashPoints, ARestoreStoppedAtAnyCallLeavesTheOldFileOrTheCopy) {
  const std::string was = with_values(), copy = restored_copy();
  Tally t = crash_everywhere(restore_operation(was, copy), GetParam());
  EXPECT_GT(t.old_left, 0);
  EXPECT_GT(t.new_left, 0);
}

TEST(FailedCalls, ARestoreSaysSoAndLeavesTheOldFile) {
  const std::string was = with_values(), copy = restored_copy();
  const Operation op = restore_operation(was, copy);
  for (int err : {EIO, ENOSPC}) EXPECT_GT(fail_everywhere(op, err).old_left, 0);
}

// ---- lumi's first start ---------------------------------------------------

// lumi's start on the data file; what it tells while starting in `told`.
bool start_lumi(std::string* told = nullptr) {
  const store::ProgramFiles files(kDir + "/lumi");
  store::DataFile data;
  platform::Status s = data.startup(files, [&](std::string_view line) {
    if (told) *told += line;
  });
  return s.is_ok();
}

// A first start where `before` leaves the files: no data file, or an empty
// one that is made afresh.
Operation first_start(std::function<void(MemoryFs&)> before) {
  Operation op;
  op.target = kData;
  op.before = std::move(before);
  op.run = [] { return start_lumi(); };
  op.left = [](const MemoryFs& fs) {
    std::string at;
    const bool there = fs.get(kData, at);
    EXPECT_TRUE(!there || at.empty() || at == fresh_dat()) << at.size() << " bytes";
    // What the next start removes: a new file by its temporary name.
    for (const std::string& n : others(fs, kDir, {"LUMI.DAT"}))
      EXPECT_TRUE(platform::is_temporary_name(n, "LUMI.DAT", platform::creation_mark)) << n;
    return there && !at.empty();
  };
  // The next start removes what is left without a word, and makes the
  // file when it is not there whole.
  op.next_run = [] {
    std::string told;
    EXPECT_TRUE(start_lumi(&told));
    EXPECT_TRUE(told.empty() || told == sjis("データファイルを新規作成します\n\n")) << utf8(told);
  };
  op.clean = [](const MemoryFs& fs) {
    EXPECT_TRUE(fs.content(kData) == fresh_dat());
    EXPECT_EQ(others(fs, kDir, {"LUMI.DAT"}), std::vector<std::string>{});
  };
  return op;
}

// Where a first start finds the files: no data file, or an empty one that
// is made afresh; with files without a name, and without (no /proc).
struct FirstStart {
  const char* what;
  std::function<void(MemoryFs&)> before;
};

std::vector<FirstStart> first_starts() {
  return {
      {"no data file", [](MemoryFs&) {}},
      {"no data file, no files without a name", [](MemoryFs& fs) { fs.set_unnamed_files(false); }},
      {"an empty data file", [](MemoryFs& fs) { fs.put(kData, "", 0644); }},
      {"an empty data file, no files without a name",
       [](MemoryFs& fs) {
         fs.put(kData, "", 0644);
         fs.set_unnamed_files(false);
       }},
  };
}

TEST_P(CrashPoints, AFirstStartStoppedAtAnyCallLeavesNoFileOrTheWholeFile) {
  for (const FirstStart& c : first_starts()) {
    SCOPED_TRACE(c.what);
    Tally t = crash_everywhere(first_start(c.before), GetParam());
    EXPECT_GT(t.old_left, 0);
    EXPECT_GT(t.new_left, 0);
  }
}

TEST(FailedCalls, AFirstStartSaysSoAndLeavesNoFile) {
  for (const FirstStart& c : first_starts()) {
    SCOPED_TRACE(c.what);
    for (int err : {EIO, ENOSPC})
      EXPECT_GT(fail_everywhere(first_start(c.before), err).old_left, 0);
  }
}

// ---- A report file's replacement ------------------------------------------

const std::string kReport = kDir + "/LUMI.005";
const char kOldReport[] = "the last report\n";
const char kNewReport[] = "the new report\n";

Operation report_replacement() {
  Operation op;
  op.target = kReport;
  op.before = [](MemoryFs& fs) {
    fs.put(kData, fresh_dat(), 0644);
    fs.put(kReport, kOldReport, 0644);
  };
  op.run = [] {
    ScriptConsole con("");
    return platform::emit(kReport, "w", kNewReport);
  };
  op.left = [](const MemoryFs& fs) {
    const std::string at = fs.content(kReport);
    EXPECT_TRUE(at == kOldReport || at == kNewReport) << at;
    // A new report under its temporary name holds nothing yet, or all of it.
    for (const std::string& n : others(fs, kDir, {"LUMI.DAT", "LUMI.005"})) {
      EXPECT_TRUE(platform::is_temporary_name(n, "LUMI.005", platform::replacement_mark)) << n;
      const std::string left = fs.content(kDir + "/" + n);
      EXPECT_TRUE(left.empty() || left == kNewReport) << n << ": " << left;
    }
    return at == kNewReport;
  };
  // The next start removes what a stopped replacement left.
  op.next_run = [] {
    EXPECT_TRUE(store::remove_report_leftovers(store::ProgramFiles(kDir + "/lumi")).is_ok());
  };
  op.clean = [](const MemoryFs& fs) {
    EXPECT_EQ(others(fs, kDir, {"LUMI.DAT", "LUMI.005"}), std::vector<std::string>{});
    EXPECT_TRUE(fs.content(kData) == fresh_dat());
  };
  return op;
}

TEST_P(CrashPoints, AReportReplacementStoppedAtAnyCallLeavesTheOldReportOrTheNew) {
  Tally t = crash_everywhere(report_replacement(), GetParam());
  EXPECT_GT(t.old_left, 0);
  // The report's new name is not synced into its folder (a report can be
  // made again): after a power loss that took the names back, the old one
  // is there, whole.
  if (GetParam() != MemoryFs::Crash::power_loss) {
    EXPECT_GT(t.new_left, 0);
  }
}

TEST(FailedCalls, AReportReplacementSaysSoAndLeavesTheOldReport) {
  for (int err : {EIO, ENOSPC}) EXPECT_GT(fail_everywhere(report_replacement(), err).old_left, 0);
}

}  // namespace
}  // namespace lumitest
