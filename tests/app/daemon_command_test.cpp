// velkord's strict command line: its modes and their values, the program's own options as
// the window reads them, and every line it refuses.
#include "app/daemon_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

// Builds the argument array as main() receives it, with the program's name at index 0. The name is
// inserted before the pointers are collected, because an insertion may move the strings; args is
// this function's own copy and outlives the parse. No null pointer ends the array, so the count
// alone marks its end.
DaemonCommand Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velkord");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseDaemonCommand(static_cast<int>(argv.size()), argv.data());
}

using Mode = DaemonCommand::Mode;

TEST(DaemonCommand, ModesAndTheProgramsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::string dir, nick, level;
    std::vector<std::string> restart;  // what a restart passes on
  };
  // "-copy" is added to the restart line unless it is there already in whatever case, as "-COPY"
  // shows. A mode such as "--add-user Boss Admin" is dropped together with its values, while "-h"
  // and "--version" are passed on. The word after "-dir" is taken as the folder even if it looks
  // like an option.
  const Case cases[] = {
      {{}, Mode::kRun, "", "", "", {"-copy"}},
      {{"-dir", "/srv/v", "-hide", "-new"}, Mode::kRun, "/srv/v", "", "", {"-dir", "/srv/v", "-hide", "-new", "-copy"}},
      {{"-COPY", "-Dir", "x"}, Mode::kRun, "x", "", "", {"-COPY", "-Dir", "x"}},
      {{"-dir", "--check-config"}, Mode::kRun, "--check-config", "", "", {"-dir", "--check-config", "-copy"}},
      {{"--check-config", "-dir", "d"}, Mode::kCheckConfig, "d", "", "", {"-dir", "d", "-copy"}},
      {{"-dir", "d", "--add-user", "Boss", "Admin"}, Mode::kAddUser, "d", "Boss", "Admin", {"-dir", "d", "-copy"}},
      {{"--Set-Password", "Boss"}, Mode::kSetPassword, "", "Boss", "", {"-copy"}},
      {{"--status", "-dir", "d"}, Mode::kStatus, "d", "", "", {"-dir", "d", "-copy"}},
      {{"-h"}, Mode::kHelp, "", "", "", {"-h", "-copy"}},
      {{"--version", "-dir", "d"}, Mode::kVersion, "d", "", "", {"--version", "-dir", "d", "-copy"}},
  };
  for (const Case& c : cases) {
    DaemonCommand cmd = Parse(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cmd.error, "") << label;
    EXPECT_EQ(cmd.mode, c.mode) << label;
    EXPECT_EQ(cmd.program.dir, c.dir) << label;
    EXPECT_EQ(cmd.nick, c.nick) << label;
    EXPECT_EQ(cmd.level, c.level) << label;
    EXPECT_EQ(RestartArguments(cmd.program), c.restart) << label;
  }
}

TEST(DaemonCommand, RefusedLines) {
  // When two modes meet, the error names the later one: "--check-config --status" blames
  // "--status". Giving the same mode twice is refused as well.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-v"}, "unknown option -v"},
      {{"-dir", "d", "--bogus"}, "unknown option --bogus"},
      {{"stray"}, "unexpected argument stray"},
      {{"--help", "--bogus"}, "unknown option --bogus"},  // help does not excuse a bad option
      {{"-hide", "-dir"}, "-dir needs a folder"},
      {{"--add-user", "Boss"}, "--add-user needs a nickname and a level"},
      {{"--set-password"}, "--set-password needs a nickname"},
      {{"--check-config", "--set-password", "Boss"}, "--set-password cannot go with another mode"},
      {{"--add-user", "a", "1", "--add-user", "b", "2"}, "--add-user cannot go with another mode"},
      {{"--check-config", "--status"}, "--status cannot go with another mode"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(Parse(args).error, error) << args[0];
}

}  // namespace
}  // namespace velkor
