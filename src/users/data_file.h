// Reading and writing the line-based data files of the program directory ("users", "bans",
// "ips"): whole files are read into lines, written to a temporary name and renamed over the
// old file, and every text that came from outside is made safe to stand as one field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"  // WriteFileAtomic: temporary file renamed over the old one

namespace velkor {

// The lines of the file, each without its line end (a trailing CR is dropped as well);
// nullopt when the file does not exist or cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

// A text as one field of a data file: line breaks and other control bytes become blanks and
// double quotes become backquotes, so the field can neither end a line nor open or close a
// quoted field; the ends are trimmed of blanks as the reader trims them. What the reader gets
// back is exactly this text.
std::string CleanFieldText(std::string_view text);

// CleanFieldText, then written between double quotes when it contains a blank and as "\"\""
// when it is empty, the form the data-file tokenizer reads back as one field.
std::string FileField(std::string_view text);

// FileField for the first field of a line: also quoted when it begins with "#", so that the
// reader does not take the line for a comment.
std::string FirstFileField(std::string_view text);

}  // namespace velkor
