// Fields of the line-based data files of the program directory ("users", "bans", "ips"):
// every text that came from outside is made safe to stand as one field, so that a saved file
// reads back as it was written. Reading and the atomic writing are in core/text_file.h.
#pragma once

#include <string>
#include <string_view>

#include "core/text_file.h"  // ReadTextLines, WriteFileAtomic

namespace velkor {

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

// MoveAsideUnreadable and LoadDataFile are in core/files.h.

}  // namespace velkor
