/*
 * Turns velkord's arguments into one DaemonCommand. The daemon's own options are taken out in a
 * first pass, and everything else is collected in order and handed to ParseCommandLine, whose
 * findings are then checked for errors. The first error found is the one kept, and help or version
 * replaces the mode only when there is none. Callers must look at error before mode, because mode
 * is set even on a refused line.
 */
#include "app/daemon_command.h"

#include <vector>

#include "core/text.h"

namespace velkor {

const char* const kDaemonUsage =
    "Usage: velkord [-dir FOLDER] [-hide] [-copy] [-new]\n"
    "       velkord [-dir FOLDER] --check-config\n"
    "       velkord [-dir FOLDER] --add-user NICK LEVEL\n"
    "       velkord [-dir FOLDER] --set-password NICK\n"
    "       velkord [-dir FOLDER] --status\n"
    "  -dir FOLDER     program directory holding config and every data file\n"
    "                  (default: the program's folder, or ~/.local/share/velkor)\n"
    "  -hide, -copy, -new  accepted for compatibility (a restart passes -copy)\n"
    "  --check-config  read config and every data file, say what a start would make of\n"
    "                  them, change nothing; exit 1 when something would be lost or replaced\n"
    "  --add-user NICK LEVEL  register NICK at LEVEL (Leech, User, Moderator, Admin, Elite\n"
    "                  or 0-4); the password is read from standard input\n"
    "  --set-password NICK    give the registered NICK a new password (standard input)\n"
    "  --status        print the status of the server running in the program directory,\n"
    "                  asked through its [Metrics] listener (which must be enabled)\n"
    "  --help          this text\n"
    "  --version       the version and the revision it was built from\n"
    "The server must be stopped for --add-user and --set-password: it rewrites \"users\"\n"
    "when it stops.\n"
    "Signals: SIGINT/SIGTERM shut down in order, SIGHUP saves the data files\n"
    "(they are also saved every hour).\n";

const char* const kDaemonUsageLine =
    "Usage: velkord [-dir FOLDER] [--check-config | --add-user NICK LEVEL | --set-password NICK | --status]"
    " (velkord --help for more)\n";

DaemonCommand ParseDaemonCommand(int argc, const char* const* argv) {
  DaemonCommand cmd;
  // Element 0 stands for the program name, as in argv; a fallback is used when argc is 0.
  std::vector<std::string> program = {argc > 0 ? argv[0] : "velkord"};
  auto set_mode = [&cmd](DaemonCommand::Mode mode, const std::string& option) {
    // Any second mode is an error, even the same option given twice. The message names the later
    // option as it was typed.
    if (cmd.mode != DaemonCommand::Mode::kRun && cmd.error.empty()) cmd.error = option + " cannot go with another mode";
    cmd.mode = mode;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string lower = LowerCase(arg);
    if (lower == "-dir") {
      // The next argument is the folder whatever it looks like, as for the window.
      program.push_back(arg);
      // Skipping the value here keeps it from being read as a mode: "-dir --status" names a folder
      // called "--status". A final "-dir" is passed on alone and reported below.
      if (i + 1 < argc) program.push_back(argv[++i]);
    } else if (lower == "--check-config") {
      set_mode(DaemonCommand::Mode::kCheckConfig, arg);
    } else if (lower == "--status") {
      set_mode(DaemonCommand::Mode::kStatus, arg);
    } else if (lower == "--add-user") {
      set_mode(DaemonCommand::Mode::kAddUser, arg);
      // Both values must exist: for "velkord --add-user bob", i is 1 and argc is 3, so 1 + 2 >= 3
      // refuses it. The values are taken as they stand, even with a leading dash.
      if (i + 2 >= argc) {
        if (cmd.error.empty()) cmd.error = arg + " needs a nickname and a level";
        break;
      }
      cmd.nick = argv[++i];
      cmd.level = argv[++i];
    } else if (lower == "--set-password") {
      set_mode(DaemonCommand::Mode::kSetPassword, arg);
      if (i + 1 >= argc) {
        if (cmd.error.empty()) cmd.error = arg + " needs a nickname";
        break;
      }
      cmd.nick = argv[++i];
    } else {
      program.push_back(arg);
    }
  }
  // The pointers are collected only once program is complete, because a later push_back could move
  // the strings they point to.
  std::vector<const char*> args;
  for (const std::string& a : program) args.push_back(a.c_str());
  cmd.program = ParseCommandLine(static_cast<int>(args.size()), args.data());

  if (cmd.error.empty() && cmd.program.dir_without_folder) cmd.error = "-dir needs a folder";
  if (cmd.error.empty() && !cmd.program.unknown.empty()) {
    const std::string& first = cmd.program.unknown.front();
    // rfind with position 0 matches only at the start, so "-x" is an option and "a-b" an argument.
    cmd.error = (first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + first;
  }
  // Help wins over version and over a mode already chosen: "--check-config --help" only prints the
  // text.
  if (cmd.error.empty() && cmd.program.help) cmd.mode = DaemonCommand::Mode::kHelp;
  if (cmd.error.empty() && !cmd.program.help && cmd.program.version) cmd.mode = DaemonCommand::Mode::kVersion;
  return cmd;
}

}  // namespace velkor
