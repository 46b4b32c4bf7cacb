// Whole-file reading and writing of the program's plain text data files. Writes are atomic: the
// data goes to a temporary file in the same folder, which is flushed and renamed over the old
// file, so a crash or a full disk never leaves a half-written file behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Writes `data` to `path` atomically with permission bits `mode` (use 0600 for files that hold
// passwords or hashes). False, with the old file untouched, when any step fails.
bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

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
