// Whole-file reading and writing of the program's plain text data files. Writes are atomic: the
// data goes to a temporary file in the same folder, which is flushed and renamed over the old
// file, so a crash or a full disk never leaves a half-written file behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"

namespace velkor {

// WriteFileAtomic(path, data, mode) — the temporary-file-and-rename writer — lives with the
// profile files (config/profile.h) and is included from there.

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Splits a file's text into lines: "\n" ends a line, a trailing "\r" is dropped, a last line
// without a line end counts, a leading UTF-8 byte-order mark is skipped.
std::vector<std::string> SplitTextLines(std::string_view text);

// ReadWholeFile + SplitTextLines. Clears `lines` first; false when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// The lines joined with "\n" after each; line breaks inside a line become blanks so that one
// element can never turn into several lines of the file.
std::string JoinTextLines(const std::vector<std::string>& lines);

}  // namespace velkor
