// The program's command line: "-hide", "-dir" folder, "-copy", "-new" (compared in lower
// case), and the program directory that follows from it.
//
// The reader ignores what it does not know, as the window must; it notes it, so that a
// program that fails fast on a bad command line (the daemon) can refuse it.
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
  // Noted, not acted on: arguments that are no option of the program, and a "-dir" that
  // ends the line without a folder.
  std::vector<std::string> unknown;
  bool dir_without_folder = false;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The arguments a restarted copy gets: the original ones (program name excluded) with
// "-copy" added unless one was already given.
std::vector<std::string> RestartArguments(const CommandLine& cl);

// The program directory: the "-dir" folder, else the executable's folder when it is
// writable, else $XDG_DATA_HOME/velkor (default ~/.local/share/velkor).
std::string ProgramDirectory(const CommandLine& cl);

}  // namespace velkor
