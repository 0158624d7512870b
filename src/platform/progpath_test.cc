/*
 * Runs find_command over a table of lookups, each row giving the name, current folder, search
 * path, paths that count as programs, and expected result. No file is made or read: a lambda
 * answers from the row's set, so a path matches only when spelled exactly as find_command builds
 * it. Several rows also list a decoy, which a wrong search order or a wrong folder would return.
 */
#include "platform/progpath.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

// The last row covers the early return for an empty name: joined to the first entry it would give
// "/a/", which that row lists as a program.
TEST(FindCommand, AsAShellFindsIt) {
  struct Case {
    const char* what;
    const char* argv0;
    const char* cwd;
    // Null and "" differ: null selects the default search path, while "" is a single empty entry,
    // the current folder.
    const char* path;  // nullptr: PATH unset
    // Compared as text, so the "../lumi/lumi" row keeps its dots: nothing is resolved at this
    // stage.
    std::set<std::string> programs;
    std::optional<std::string> want;
  } cases[] = {
      {"absolute", "/opt/lumi/lumi", "/home/u", "/usr/bin", {"/opt/lumi/lumi"}, "/opt/lumi/lumi"},
      {"relative with a slash, against the cwd",
       "../lumi/lumi",
       "/home/u/x",
       "/usr/bin",
       {"/home/u/x/../lumi/lumi"},
       "/home/u/x/../lumi/lumi"},
      {"a slash: PATH is not searched",
       "bin/lumi",
       "/home/u",
       "/home/u",
       {"/home/u/lumi"},
       std::nullopt},
      {"a slash, but no program there",
       "./lumi",
       "/home/u",
       "/usr/bin",
       {"/usr/bin/lumi"},
       std::nullopt},
      {"relative with the cwd unknown", "./lumi", "", "/usr/bin", {"/lumi"}, std::nullopt},
      {"the first entry that has it",
       "lumi",
       "/home/u",
       "/a:/b:/c",
       {"/b/lumi", "/c/lumi"},
       "/b/lumi"},
      {"an empty entry within is the cwd",
       "lumi",
       "/home/u",
       "/a::/c",
       {"/home/u/lumi", "/c/lumi"},
       "/home/u/lumi"},
      {"an empty entry first",
       "lumi",
       "/home/u",
       ":/a",
       {"/home/u/lumi", "/a/lumi"},
       "/home/u/lumi"},
      {"an empty entry last", "lumi", "/home/u", "/a:", {"/home/u/lumi"}, "/home/u/lumi"},
      {"PATH set but empty is the cwd", "lumi", "/", "", {"/lumi"}, "/lumi"},
      {"a relative entry is against the cwd",
       "lumi",
       "/home/u",
       "/a:tools",
       {"/home/u/tools/lumi"},
       "/home/u/tools/lumi"},
      {"an entry ending in a slash", "lumi", "/home/u", "/a/", {"/a/lumi"}, "/a/lumi"},
      {"the cwd unknown: its entries are passed over",
       "lumi",
       "",
       ":/a",
       {"/lumi", "/a/lumi"},
       "/a/lumi"},
      {"in the cwd but not on PATH", "lumi", "/home/u", "/a:/b", {"/home/u/lumi"}, std::nullopt},
      {"PATH unset: the system's default",
       "lumi",
       "/home/u",
       nullptr,
       {"/usr/bin/lumi"},
       "/usr/bin/lumi"},
      {"PATH unset, nowhere there", "lumi", "/home/u", nullptr, {"/home/u/lumi"}, std::nullopt},
      {"no name at all", "", "/home/u", "/a:", {"/home/u/", "/a/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Captures the row by reference, which holds because the lambda is used only within this turn
    // of the loop.
    auto is_program = [&](const std::string& p) { return c.programs.count(p) > 0; };
    EXPECT_EQ(find_command(c.argv0, c.cwd, c.path, is_program), c.want) << c.what;
  }
}

}  // namespace
}  // namespace platform
