// The text form of the program's plain data files: lines split and joined. Reading and the
// atomic writing are in core/files.h (included here, since every user of one needs the other).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace velkor {

// Splits a file's text into lines: "\n" ends a line, a trailing "\r" is dropped, a last line
// without a line end counts, a leading UTF-8 byte-order mark is skipped.
std::vector<std::string> SplitTextLines(std::string_view text);

// The lines joined with "\n" after each; line breaks inside a line become blanks so that one
// element can never turn into several lines of the file.
std::string JoinTextLines(const std::vector<std::string>& lines);

}  // namespace velkor
