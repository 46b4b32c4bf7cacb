// Sections-and-keys text files ("[Section]" lines followed by "Key=Value" lines), the
// format of `config` and of the language files.
//
// A Profile holds every line of the file it was read from. Lines it does not understand
// (comments, blank lines, lines without "=", text before the first section) are kept
// exactly as they were, so that reading a file, changing a few keys and saving it loses
// nothing else. Section and key names compare case-insensitively (ASCII only); the first
// section and key of a name win on reading, as several sections of one name are read as
// one. Values are kept as written; numbers are read with surrounding blanks ignored.
//
// A Profile is a plain value owned by whoever reads the file; it is not thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"

namespace velkor {

class Profile {
 public:
  Profile() = default;

  // The lines of `text`; Windows line ends and a leading UTF-8 byte-order mark are accepted.
  static Profile ParseText(std::string_view text);

  // Replaces the contents with the lines of the file at `path`. A file that cannot be read
  // (missing included) leaves the profile empty; the result says whether it was read.
  bool LoadFile(const std::string& path);

  // The whole file as it would be saved ("\n" line ends).
  std::string Text() const;

  // Writes the file atomically: a temporary file in the same folder, given `mode`, then
  // renamed over `path`. False (and the old file untouched) when any step fails.
  bool Save(const std::string& path, mode_t mode = 0644) const;

  // Reading. A missing section or key gives the default. Integers are decimal; a value that
  // is not a number (or does not fit) gives the default. Booleans are numbers, non-zero true.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  int32_t ReadInt(std::string_view section, std::string_view key, int32_t def = 0) const;
  int64_t ReadInt64(std::string_view section, std::string_view key, int64_t def = 0) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def = false) const;

  // Writing replaces the key's line, or adds the key at the end of its section, or adds the
  // section at the end of the file. Line breaks inside a value are written as blanks, so a
  // value can never start a line of its own. Booleans are written as 0 or 1.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInt(std::string_view section, std::string_view key, int32_t value);
  void WriteInt64(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // The number rule of ReadInt and ReadInt64 (blanks around it ignored, a leading "+"
  // allowed); false, `out` unchanged, for a text that is not a number or does not fit.
  static bool ParseNumber(std::string_view text, int32_t& out);
  static bool ParseNumber(std::string_view text, int64_t& out);

  bool SectionExists(std::string_view section) const;
  bool KeyExists(std::string_view section, std::string_view key) const;
  // Removes every section of that name with all its lines.
  void EraseSection(std::string_view section);
  // Removes the key's line(s) from the section.
  void DeleteKey(std::string_view section, std::string_view key);

  // Section names in file order (first spelling of each name).
  std::vector<std::string> Sections() const;
  // Key names of the section in file order (first spelling of each name).
  std::vector<std::string> SectionKeys(std::string_view section) const;
  // Key/value pairs of the section in file order (first occurrence of each key).
  std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

  bool Empty() const { return preamble_.empty() && sections_.empty(); }

 private:
  struct Line {
    std::string raw;    // the line as read or as written
    std::string key;    // trimmed key name; empty for lines that are not "Key=Value"
    std::string value;  // the text after the first "="
    bool IsKey() const { return !key.empty(); }
  };
  struct Section {
    std::string header;  // the "[Name]" line as read
    std::string name;    // trimmed name
    std::vector<Line> lines;
  };

  static Line ParseLine(std::string raw);
  const Line* FindKey(std::string_view section, std::string_view key) const;
  Section* FindSection(std::string_view section);

  std::vector<Line> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};

}  // namespace velkor
