// The dialogs on an in-memory data file with injected faults: nothing is
// shown as a prompt before the disk has it, and no record is written back
// that was not read whole.
#include "maintenance/maintenance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mem_file.h"
#include "platform/console.h"
#include "script_console.h"
#include "store/datafile.h"
#include "support/harness.h"

namespace maintenance {
namespace {

using lumitest::MemFile;

// Records whether a prompt ever appeared while written data was not yet
// synced.
struct WatchingConsole : lumitest::ScriptConsole {
  WatchingConsole() : ScriptConsole("") {}
  MemFile* file = nullptr;
  bool prompt_before_sync = false;

  void write(std::string_view s) override {
    ScriptConsole::write(s);
    if (s.ends_with(" > ") || s.ends_with(" > 1 / "))
      prompt_before_sync = prompt_before_sync || file->dirty;
  }
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto f = std::make_unique<MemFile>(store::fresh_content());
    file = f.get();
    con.file = file;
    data.attach(std::move(f));
    data.set_today(11676);  // 2026-12-20
  }
  // Runs `dialog` until the keys run out (which ends the program); a line
  // feed in `keys` is Enter, and `words` are the words typed as names.
  void run(void (*dialog)(dialog_kit::Session&), std::string keys, const std::string& words = "") {
    for (char& c : keys)
      if (c == '\n') c = '\r';
    con.script(keys, words);
    EXPECT_THROW(dialog(session), platform::Exit);
  }
  static int16_t value_in(const std::string& data, uint32_t d, int m) {
    store::DayRecord r;
    store::decode(reinterpret_cast<const unsigned char*>(data.data()) + d * lumitest::kRecordSize,
                  r);
    return r.odds[m];
  }
  int16_t value(uint32_t d, int m) const { return value_in(file->bytes, d, m); }
  std::string file_name(int m) const {
    return file->bytes.substr(store::names_offset + m * 22, 22);
  }
  size_t prompts(const char* utf8_prompt) const {
    const std::string sjis_prompt = lumitest::sjis(utf8_prompt);
    size_t n = 0;
    for (size_t p = con.out.find(sjis_prompt); p != std::string::npos;
         p = con.out.find(sjis_prompt, p + 1))
      ++n;
    return n;
  }

  MemFile* file = nullptr;
  WatchingConsole con;
  store::DataFile data;
  dialog_kit::Session session{data};
};

TEST_F(Dialogs, EveryChangeIsSyncedBeforeThePromptThatFollows) {
  run(entry_dialog, "3\n350\n0\n\n5\n*\n");
  run(naming_dialog, "3\n", "NAME\n");
  run(initialise_dialog, "4\n");
  EXPECT_FALSE(con.prompt_before_sync);
  EXPECT_EQ(value(11676, 3), 350);
  EXPECT_EQ(value(11675, 3), 0);
  EXPECT_EQ(value(11676, 4), -1);  // initialised after its entry
  EXPECT_EQ(file_name(3), "NAME                  ");
}

TEST_F(Dialogs, InitialisationStopsAtARecordThatCannotBeRead) {
  for (uint32_t d = 0; d < store::total; d += 97) {
    store::DayRecord rec;
    ASSERT_TRUE(data.read_record(d, rec));
    rec.odds[0] = static_cast<int16_t>(d);
    ASSERT_TRUE(data.write_record(d, rec));
  }
  ASSERT_TRUE(data.set_name(2, "TWO                   "));
  const std::string before = file->bytes;
  const uint32_t bad = 20000;
  file->fail_reads_from = uint64_t{bad} * lumitest::kRecordSize + 1;
  run(initialise_dialog, "2\n");
  EXPECT_NE(con.out.find(lumitest::sjis("読み込みに失敗しました")), std::string::npos);
  EXPECT_EQ(file->bytes.substr(bad * lumitest::kRecordSize),
            before.substr(bad * lumitest::kRecordSize));  // name area included
  for (uint32_t d = 0; d < bad; ++d)
    for (int m = 0; m < 66; ++m)
      if (m != 2) {
        ASSERT_EQ(value(d, m), value_in(before, d, m)) << d << " " << m;
      }
  EXPECT_STREQ(data.name(2), "TWO                   ");
  EXPECT_EQ(prompts("\n初期化をする台を選んで下さい > "), 2u);  // back at the machine prompt
}

TEST_F(Dialogs, EntryStopsWhenARecordCannotBeReadOrWritten) {
  file->fail_reads_from = uint64_t{11676} * lumitest::kRecordSize + 1;
  const std::string before = file->bytes;
  run(entry_dialog, "0\n350\n1\n");
  EXPECT_EQ(file->bytes, before);
  // After the failure the machine prompt comes back, where "1" is a machine.
  EXPECT_EQ(prompts(" > 1 / "), 2u);

  file->fail_reads_from = UINT64_MAX;
  file->fail_write_after = 0;  // every write fails
  file->write_err = ENOSPC;
  con.out.clear();
  run(entry_dialog, "0\n350\n");
  EXPECT_NE(con.out.find("No space left on device"), std::string::npos);
  EXPECT_EQ(prompts(" > 1 / "), 1u);
}

TEST_F(Dialogs, NameThatCannotBeWrittenIsNotKept) {
  file->fail_write_after = 0;
  file->write_err = EIO;
  run(naming_dialog, "3\n", "NEW\n");
  EXPECT_STREQ(data.name(3), store::unnamed);
  EXPECT_EQ(file_name(3), store::unnamed);
}

}  // namespace
}  // namespace maintenance

// Every read, write and sync of a value entry, an initialisation and a
// naming, failed in turn in every way the disk can fail. The fault stays
// (a full or broken disk does not mend itself); the dialog must say so,
// write nothing after it but, where a write landed in part, the bytes that
// were there, never write a record back that it did not read whole, and
// leave what was written before it in place.
namespace maintenance {
namespace faults {

using lumitest::MemFile;

struct Dialog {
  const char* what;
  void (*run)(dialog_kit::Session&);
  const char* keys;  // after a fault these keys store nothing more
  const char* lines;
};
const Dialog kDialogs[] = {
    {"entry", entry_dialog, "5\r700\r990\r-1\r*\r\r", ""},
    {"initialisation", initialise_dialog, "7\r\r", ""},
    {"naming", naming_dialog, "4\r\r", "NEW\n"},
};

struct Fault {
  const char* what;
  char kind;  // the call that fails: 'r', 'w' or 's'
  int err;
  size_t short_by;  // a read that comes back short, without errno
  size_t torn;      // bytes of a failed write that land anyway
};
const Fault kFaults[] = {
    {"read EIO", 'r', EIO, 0, 0},
    {"short read", 'r', 0, 10, 0},
    {"write ENOSPC", 'w', ENOSPC, 0, 0},
    {"torn write EIO", 'w', EIO, 0, 95},        // into machine 4's name
    {"torn write ENOSPC", 'w', ENOSPC, 0, 11},  // half of machine 5's value
    {"sync EIO", 's', EIO, 0, 0},
    {"sync ENOSPC", 's', ENOSPC, 0, 0},
};

std::string fixture() {
  std::string d = store::fresh_content();
  for (int m : {4, 5, 7})
    for (uint32_t day = 11600; day <= 11676; day += 3) lumitest::set_value(d, day, m, 100 + m);
  lumitest::set_name(d, 4, "FOUR");
  lumitest::set_name(d, 7, "SEVEN");
  return d;
}

// Runs `d` on `f`; the console output.
std::string run(store::DataFile& data, const Dialog& d, std::unique_ptr<MemFile> f, MemFile*& raw,
                const Fault* fault, int after) {
  raw = f.get();
  data.attach(std::move(f));
  data.set_today(11676);
  raw->log.clear();  // loading the names is not the dialog's
  if (fault) {
    int& counter = fault->kind == 'r'   ? raw->fail_read_after
                   : fault->kind == 'w' ? raw->fail_write_after
                                        : raw->fail_sync_after;
    counter = (fault->kind == 'r'   ? raw->reads
               : fault->kind == 'w' ? raw->writes
                                    : raw->syncs) +
              after;
    raw->read_err = raw->write_err = raw->sync_err = fault->err;
    raw->short_by = fault->short_by;
    raw->torn = fault->torn;
  }
  lumitest::ScriptConsole con(d.keys, d.lines);
  dialog_kit::Session session(data);
  try {
    d.run(session);
  } catch (const platform::Exit&) {
  }
  return con.out;
}

TEST(WriteFaults, EveryCallOfEveryDialogFailedInEveryWay) {
  const std::string start = fixture();
  const std::string said[] = {lumitest::sjis("に失敗しました"),
                              lumitest::sjis("が途中で終わりました"),
                              lumitest::sjis("ディスクに書き出せません")};
  for (const Dialog& d : kDialogs) {
    store::DataFile data;
    MemFile* clean = nullptr;
    run(data, d, std::make_unique<MemFile>(start), clean, nullptr, 0);
    const std::vector<MemFile::Op> calls = clean->log;
    for (const Fault& fault : kFaults) {
      // Fail the n-th call of the kind, for every n the clean run made.
      int n = 0;
      for (size_t at = 0; at < calls.size(); ++at) {
        if (calls[at].kind != fault.kind) continue;
        SCOPED_TRACE(std::string(d.what) + ", " + fault.what + " at call " + std::to_string(at));
        MemFile* f = nullptr;
        std::string out = run(data, d, std::make_unique<MemFile>(start), f, &fault, n++);
        bool told = false;
        for (const std::string& s : said) told = told || out.find(s) != std::string::npos;
        EXPECT_TRUE(told) << lumitest::utf8(out);
        // The file holds the writes made before the fault: of a torn write
        // nothing stays, since what landed is put back. Nothing else changed.
        std::string want = start;
        for (size_t i = 0; i < at; ++i)
          if (calls[i].kind == 'w') want.replace(calls[i].off, calls[i].len, calls[i].data);
        EXPECT_TRUE(f->bytes == want);
        // The same calls as the clean run up to the fault, and no write after
        // it but, after a torn one, the bytes that were there where it landed.
        const size_t landed = fault.kind == 'w' ? fault.torn : 0;
        ASSERT_GT(f->log.size(), at);
        EXPECT_FALSE(f->log[at].ok);
        for (size_t i = 0; i < f->log.size(); ++i) {
          const MemFile::Op& op = f->log[i];
          if (i < at) {
            EXPECT_TRUE(op.kind == calls[i].kind && op.off == calls[i].off && op.ok);
          } else if (i == at + 1 && landed && op.kind == 'w') {
            EXPECT_TRUE(op.off == calls[at].off && op.len == landed &&
                        op.data == want.substr(op.off, landed))
                << "not the bytes that were there, call " << i;
            continue;
          } else if (i > at) {
            EXPECT_NE(op.kind, 'w') << "a write after the fault, call " << i;
          }
          if (op.kind != 'w' || op.off >= store::names_offset) continue;
          // A day record goes back only over the whole read just made of it.
          size_t r = i;
          while (r > 0 && f->log[r - 1].kind != 'r') --r;
          ASSERT_GT(r, 0u) << "a record written without a read, call " << i;
          const MemFile::Op& read = f->log[r - 1];
          EXPECT_TRUE(read.ok && read.off == op.off && read.len == op.len) << "call " << i;
        }
        if (landed) {
          EXPECT_EQ(f->log.at(at + 1).kind, 'w') << "a torn write left as it landed";
        }
        // The name table shows what the file holds.
        for (int m = 0; m < store::machines; ++m)
          EXPECT_EQ(std::string(data.name(m)), lumitest::name_of(f->bytes, m)) << m;
      }
    }
  }
}

}  // namespace faults
}  // namespace maintenance
