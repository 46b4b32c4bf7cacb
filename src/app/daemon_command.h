// velkord's command line, read strictly: the program's own options (core/command_line.h) and
// the daemon's, where anything unknown, a "-dir" without a folder, a mode without its values
// or two modes at once is a usage error. The window keeps ignoring what it does not know;
// the daemon fails fast, so that a mistyped option never starts a full server in the wrong
// folder.
#pragma once

#include <string>

#include "core/command_line.h"

namespace velkor {

struct DaemonCommand {
  enum class Mode { kRun, kHelp, kVersion, kCheckConfig, kAddUser, kSetPassword, kStatus };
  Mode mode = Mode::kRun;
  // "-dir", "-hide", "-copy", "-new" as the program's reader reads them (its `args` are those
  // a restart passes on: the daemon's own options are not among them).
  CommandLine program;
  std::string nick;   // --add-user NICK LEVEL, --set-password NICK
  std::string level;  // --add-user
  std::string error;  // not empty: the command line is refused, for this reason
};

// Options compare in lower case, as the program's own do.
DaemonCommand ParseDaemonCommand(int argc, const char* const* argv);

// The usage text of --help (standard output) and the short line of a usage error (standard
// error).
extern const char* const kDaemonUsage;
extern const char* const kDaemonUsageLine;

}  // namespace velkor
