#include "lumi_data/output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_fs.h"
#include "support/harness.h"

namespace lumi_data {
namespace {

using lumitest::sjis;
using platform::Fault;

// The safety copies are looked for on the file system in use, so a file
// system in memory shows each way an output can land among them: by the
// folder's name, by a link to it, and in a folder inside it.
TEST(PrepareOutput, RefusesAnOutputAmongTheSafetyCopiesOnTheFileSystemInUse) {
  const std::string among =
      sjis("は安全コピーのフォルダ'/d/backup'の中です。何も書き出していません");
  struct Case {
    const char* path;
    Fault fault;
    std::string said;
  } cases[] = {
      {"/d/out.csv", Fault::none, ""},
      {"/d/backup/out.csv", Fault::refused, sjis("書き出し先'/d/backup/out.csv'") + among},
      {"/d/copies/out.csv", Fault::refused, sjis("書き出し先'/d/copies/out.csv'") + among},
      {"/d/backup/old/out.csv", Fault::refused, sjis("書き出し先'/d/backup/old/out.csv'") + among},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::MemoryFs mem;
    mem.put("/d/LUMI.DAT", "");
    mem.make_dirs("/d/backup/old");
    mem.put_symlink("/d/copies", "backup");
    platform::set_fs(&mem);
    store::HeldData held;
    held.path = "/d/LUMI.DAT";
    platform::OutputTarget t;
    platform::Status s = prepare_output(c.path, held, t);
    platform::set_fs(nullptr);
    EXPECT_EQ(s.fault(), c.fault);
    EXPECT_EQ(s.message(), c.said);
    EXPECT_EQ(mem.names("/d"), (std::vector<std::string>{"LUMI.DAT", "backup", "copies"}));
    EXPECT_EQ(mem.names("/d/backup"), (std::vector<std::string>{"old"}));
  }
}

}  // namespace
}  // namespace lumi_data
