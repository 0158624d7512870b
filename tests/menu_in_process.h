// The whole menu run in this process, as a fresh program would run it
// from a pipe: over a data file in memory whose clock gives the run's
// date, a console fed as a pipe feeds the program, and a printer that
// prints nothing. Every other file the run touches is on a file system in
// memory of the run's own, its clock at the run's date: report files go
// to the program's folder there, and whatever lands anywhere else on it
// is told.
#pragma once
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mem_file.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/memory_fs.h"
#include "platform/sink.h"
#include "random_keys.h"
#include "script_console.h"
#include "shell/menu.h"
#include "store/datafile.h"
#include "store/program_files.h"
#include "support/harness.h"

namespace lumitest {

/// How the disk and the printer fail in a run: the write or sync after
/// this many succeeded fails (-1: none does), a failing write landing
/// `torn` bytes first; the printer refuses its job number
/// `printer_refuses_from` (counted from 1) and every one after it.
struct MenuFaults {
  int write_after = -1;
  int sync_after = -1;
  size_t torn = 0;
  int printer_refuses_from = INT_MAX;
};

/// How a run ended, and what it left.
struct MenuEnd {
  std::optional<int> status;       // set when it ended through platform::quit
  std::string failure;             // what else ended it
  std::string data;                // the data file afterwards
  std::string screen;              // all it showed, in Shift-JIS
  bool table_is_file = true;       // the name table showed what the file held
  int unsynced = 0;                // questions asked with a write not yet synced
  bool raw_to_printer = false;     // a control byte reached the printer as it was
  std::vector<MemFile::Op> calls;  // what was done to the data file
  // What the run left in the program's folder: each name with its bytes
  // ("" for a folder).
  std::map<std::string, std::string> in_folder;
  std::vector<std::string> outside;  // whatever it made anywhere else
};

namespace menu_detail {

inline int printer_jobs = 0;
inline int printer_refuses_from = INT_MAX;
inline bool printer_saw_raw_control = false;
inline bool stand_in_printer(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\n' && c != '\f') printer_saw_raw_control = true;
  if (++printer_jobs < printer_refuses_from) return true;
  platform::out("\nprinter stand-in refuses\n");
  return false;
}

// The wall clock's reading at `clock` ("2026-12-20 12:00:00", local
// time), as faketime gives it to the real program.
inline std::time_t clock_reading(const char* clock) {
  struct tm t = {};
  if (!strptime(clock, "%Y-%m-%d %H:%M:%S", &t)) return 0;
  t.tm_isdst = -1;
  return mktime(&t);
}

// What lies on `disk` at `path` and below, but for the folders the run
// was given: the program's, which goes to `in_folder`, and the working
// and home folders and those above them, which are looked into.
inline void sort_out(const platform::MemoryFs& disk, const std::string& path,
                     const std::string& program, const std::vector<std::string>& given,
                     MenuEnd& end) {
  for (const std::string& name : disk.names(path)) {
    const std::string at = (path == "/" ? "" : path) + "/" + name;
    if (at == program) {
      for (const std::string& n : disk.names(at)) end.in_folder[n] = disk.content(at + "/" + n);
      continue;
    }
    bool looked_into = false;
    for (const std::string& g : given)
      if (g == at || g.starts_with(at + "/")) looked_into = true;
    if (looked_into) {
      sort_out(disk, at, program, given, end);
    } else {
      end.outside.push_back(at);
    }
  }
}

}  // namespace menu_detail

/// While one lives: the folders of its runs (the program's, which takes
/// the report files, and a working and a home folder, both made the
/// current folder and HOME and TMPDIR, which must stay empty), on the real
/// disk, which the runs must leave alone, and by the same paths on each
/// run's file system in memory; the stand-in printer; and the console's
/// encoding as the real program's runs have it (read once per process, so
/// set before anything reads it).
class MenuInProcess {
 public:
  MenuInProcess() {
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANG");
    // Every run allocates data files of 5 MB: kept in the heap once freed,
    // the next run's need not be faulted in page by page again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    char tmpl[] = "/tmp/lumi-keys-XXXXXX";
    if (access("/dev/shm", W_OK | X_OK) == 0) std::memcpy(tmpl, "/dev/shm", 8);
    if (!mkdtemp(tmpl)) return;
    root = tmpl;
    program = root + "/program";
    work = root + "/work";
    home = root + "/home";
    for (const std::string* d : {&program, &work, &home})
      if (mkdir(d->c_str(), 0755) != 0) return;
    umask_ = platform::posix_fs().umask();
    char* cwd = getcwd(nullptr, 0);
    old_cwd_ = cwd ? cwd : "/";
    free(cwd);
    if (chdir(work.c_str()) != 0) return;
    for (const char* v : {"HOME", "TMPDIR"}) {
      if (const char* was = getenv(v)) old_env_.emplace_back(v, was);
      setenv(v, home.c_str(), 1);
    }
    platform::set_printer(menu_detail::stand_in_printer);
    ready = true;
  }
  ~MenuInProcess() {
    platform::set_printer(nullptr);
    unsetenv("HOME");
    unsetenv("TMPDIR");
    for (const auto& [name, value] : old_env_) setenv(name.c_str(), value.c_str(), 1);
    if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  MenuInProcess(const MenuInProcess&) = delete;

  /// One run of the menu from `before` at `when`, typed `keys`: the one
  /// place that sets up the program's state, so no run sees what another
  /// left.
  MenuEnd run(const std::string& before, const When& when, bool page_feed, const std::string& keys,
              const MenuFaults& faults = {}) const {
    MenuEnd end;
    platform::MemoryFs disk;
    for (const std::string* d : {&program, &work, &home}) disk.make_dirs(*d);
    disk.set_now(menu_detail::clock_reading(when.clock));
    disk.set_umask(umask_);
    platform::set_fs(&disk);
    menu_detail::printer_jobs = 0;
    menu_detail::printer_refuses_from = faults.printer_refuses_from;
    menu_detail::printer_saw_raw_control = false;
    auto owned = std::make_unique<MemFile>(before);
    MemFile& file = *owned;
    file.log_written = false;  // where each write went is checked, not what it held
    file.fail_write_after = faults.write_after;
    file.fail_sync_after = faults.sync_after;
    file.torn = faults.torn;
    store::DataFile data;
    data.attach(std::move(owned));
    const store::Ymd day = store::date(when.today + store::start);
    data.set_clock([day] { return day; });
    data.set_today(when.today);
    const store::ProgramFiles files(program + "/lumi");
    {
      PipeConsole con(keys, platform::console_is_sjis());
      con.before_read = [&] { end.unsynced += file.dirty; };
      try {
        shell::run_menu(data, files, page_feed);
      } catch (const platform::Exit& e) {
        end.status = e.status;
      } catch (const std::exception& e) {
        end.failure = e.what();
      } catch (...) {
        end.failure = "an exception of no known type";
      }
      platform::show_held();  // what the run's end left held back is this run's
      end.screen = std::move(con.out);
    }
    platform::set_fs(nullptr);
    menu_detail::sort_out(disk, "/", program, {program, work, home}, end);
    end.data = std::move(file.bytes);
    if (end.data.size() == kDatSize)
      for (int m = 0; m < store::machines; ++m)
        if (std::memcmp(data.name(m), end.data.data() + kNamesAt + m * kNameLen, kNameLen) != 0)
          end.table_is_file = false;
    end.raw_to_printer = menu_detail::printer_saw_raw_control;
    end.calls = std::move(file.log);
    return end;
  }

  bool ready = false;  // the folders are made and in use
  std::string root, program, work, home;

 private:
  mode_t umask_ = 022;
  std::string old_cwd_;
  std::vector<std::pair<std::string, std::string>> old_env_;
};

}  // namespace lumitest
