// Reading and writing the share subsystem's text files ("dirs", "block", "shared.dat").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The lines of a text file without their line ends (a trailing CR is dropped too);
// nothing when the file cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

// Writes `text` to a temporary file beside `path` and renames it over `path`, so that a
// failed write never leaves a half-written file. False (old file untouched) on failure.
bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode = 0644);

}  // namespace velkor
