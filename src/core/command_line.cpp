/*
 * Reads the arguments in one pass into a CommandLine, from which the other two functions derive
 * the arguments of a restarted copy and the program directory.
 */
#include "core/command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/text.h"

namespace velkor {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    cl.args.push_back(arg);
    // The lower-case form serves only for comparing; `args` and `unknown` keep the spelling given.
    std::string lower = LowerCase(arg);
    if (lower == "-hide") {
      cl.hide = true;
    } else if (lower == "-copy" || lower == "-new") {
      // "-new" is accepted but changes nothing, so it does not cancel an earlier "-copy".
      cl.copy = cl.copy || lower == "-copy";
    } else if (lower == "-dir") {
      // Without a following folder the program directory stays as it is.
      if (i + 1 < argc) {
        // Stepping over the folder keeps it from being read as an option: "-dir -hide" names a
        // folder "-hide" and leaves `hide` false.
        cl.dir = argv[++i];
        cl.args.push_back(cl.dir);
      } else {
        cl.dir_without_folder = true;
      }
    } else if (lower == "--help" || lower == "-h") {
      cl.help = true;
    } else if (lower == "--version") {
      cl.version = true;
    } else {
      cl.unknown.push_back(arg);
    }
  }
  return cl;
}

std::vector<std::string> RestartArguments(const CommandLine& cl) {
  std::vector<std::string> args = cl.args;
  // cl.copy, not a look at the texts: a "-dir" folder may itself be named "-copy".
  if (!cl.copy) args.emplace_back("-copy");
  return args;
}

std::string ProgramDirectory(const CommandLine& cl) {
  namespace fs = std::filesystem;
  if (!cl.dir.empty()) return cl.dir;
  // With an error code the failed link read does not throw and falls through to the environment.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path folder = exe.parent_path();
    if (::access(folder.c_str(), W_OK) == 0) return folder.string();
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as not set.
  if (xdg && *xdg) return (fs::path(xdg) / "velkor").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : ".") / ".local" / "share" / "velkor").string();
}

}  // namespace velkor
