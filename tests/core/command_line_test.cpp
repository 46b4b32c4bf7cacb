// The program's command line and the arguments of a restarted copy.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Puts a program name in front, as argv[0] is not an argument. The pointers refer to the strings
// in args, so args must be complete before they are collected and must live until parsing is done.
CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velkord");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ArgumentsAreComparedInLowerCase) {
  struct Case {
    std::vector<std::string> args;
    bool hide, copy, help, version;
    std::string dir;
    // Empty by default, so that rows without unknown arguments can leave it out.
    std::vector<std::string> unknown = {};
  };
  const Case cases[] = {
      {{}, false, false, false, false, ""},
      {{"-hide"}, true, false, false, false, ""},
      {{"-HIDE", "-Copy"}, true, true, false, false, ""},
      {{"-new"}, false, false, false, false, ""},
      {{"-DIR", "/srv/Velkor"}, false, false, false, false, "/srv/Velkor"},
      {{"-dir", "data", "-hide"}, true, false, false, false, "data"},
      {{"--help"}, false, false, true, false, ""},
      {{"-h"}, false, false, true, false, ""},
      {{"--version"}, false, false, false, true, ""},
      // Ignored, as the window ignores them, and noted for the daemon to refuse.
      {{"unknown", "-x", "-hide"}, true, false, false, false, "", {"unknown", "-x"}},
      {{"-v", "--bogus"}, false, false, false, false, "", {"-v", "--bogus"}},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cl.hide, c.hide) << label;
    EXPECT_EQ(cl.copy, c.copy) << label;
    EXPECT_EQ(cl.help, c.help) << label;
    EXPECT_EQ(cl.version, c.version) << label;
    EXPECT_EQ(cl.dir, c.dir) << label;
    EXPECT_EQ(cl.unknown, c.unknown) << label;
    EXPECT_FALSE(cl.dir_without_folder) << label;
    // The program name is dropped, but spelling, order and unknown words are kept.
    EXPECT_EQ(cl.args, c.args) << label;  // kept as given for a restart
  }
}

TEST(CommandLine, DirWithoutAFolderLeavesTheProgramDirectoryUnchanged) {
  CommandLine bare = Parse({});
  // A final "-dir" has no folder after it. That sets its own flag and is not counted as an unknown
  // argument, so a caller can tell the two mistakes apart.
  CommandLine dangling = Parse({"-hide", "-dir"});
  EXPECT_TRUE(dangling.dir.empty());
  EXPECT_TRUE(dangling.dir_without_folder);
  EXPECT_TRUE(dangling.unknown.empty());
  EXPECT_TRUE(dangling.hide);
  // Without a folder the result falls back to the same non-empty default as an empty command line.
  EXPECT_EQ(ProgramDirectory(dangling), ProgramDirectory(bare));
  EXPECT_FALSE(ProgramDirectory(bare).empty());
}

TEST(CommandLine, DirFolderIsTheProgramDirectory) {
  EXPECT_EQ(ProgramDirectory(Parse({"-dir", "/tmp/velkor-folder"})), "/tmp/velkor-folder");
}

TEST(CommandLine, RestartAddsCopyOnce) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> restart;
  };
  const Case cases[] = {
      {{}, {"-copy"}},
      {{"-dir", "/srv/v"}, {"-dir", "/srv/v", "-copy"}},
      {{"-copy", "-dir", "/srv/v"}, {"-copy", "-dir", "/srv/v"}},
      {{"-COPY"}, {"-COPY"}},
      {{"-new", "-hide"}, {"-new", "-hide", "-copy"}},
      // A folder named like the switch is still a folder.
      {{"-dir", "-copy"}, {"-dir", "-copy", "-copy"}},
  };
  // "-copy" is appended unless parsing already saw the switch in some case, so "-COPY" stays
  // alone. In the last row the word after "-dir" is consumed as its folder, the switch counts as
  // absent, and one is added.
  for (const Case& c : cases) EXPECT_EQ(RestartArguments(Parse(c.args)), c.restart);
  // A restarted copy that restarts again keeps a single "-copy".
  CommandLine second = Parse(RestartArguments(Parse({"-dir", "/srv/v"})));
  // The first restart yields "-dir /srv/v -copy". Parsing that sets the copy flag, so the second
  // restart appends nothing.
  EXPECT_EQ(RestartArguments(second), (std::vector<std::string>{"-dir", "/srv/v", "-copy"}));
}

}  // namespace
}  // namespace velkor
