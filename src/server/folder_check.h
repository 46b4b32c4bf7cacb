// The check of a program directory that an operator runs before starting a server on it
// (`velkord --check-config`): the configuration with every value that would not be used as
// written, and each data file with what a start would make of it.
//
// Reads only: nothing in the folder is created, moved aside or written (no default files, no
// first-run config, no lock), and no socket is opened.
#pragma once

#include <string>
#include <vector>

namespace velkor {

struct FolderReport {
  // What was found, one line each, in the order of a start.
  std::vector<std::string> lines;
  // Files that cannot be read (a start would set them aside or ignore them), values that a
  // start would replace by their defaults, "users" lines it would drop, and a configuration
  // that opens no client port. Each is one of the lines as well.
  int problems = 0;
};

FolderReport CheckProgramDirectory(const std::string& dir);

}  // namespace velkor
