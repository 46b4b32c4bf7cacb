// The program's command line: "-hide", "-dir" folder, "-copy", "-new" (compared in lower
// case), and the program directory that follows from it.
#pragma once

#include <string>
#include <vector>

namespace velkor {

struct CommandLine {
  bool hide = false;
  bool copy = false;
  bool help = false;
  bool version = false;
  std::string dir;  // empty: not given
  std::vector<std::string> args;  // as given, for a restart
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The arguments a restarted copy gets: the original ones (program name excluded) with
// "-copy" added unless one was already given.
std::vector<std::string> RestartArguments(const CommandLine& cl);

// The program directory: the "-dir" folder, else the executable's folder when it is
// writable, else $XDG_DATA_HOME/velkor (default ~/.local/share/velkor).
std::string ProgramDirectory(const CommandLine& cl);

}  // namespace velkor
