// IgnoredDirs: the directory names that never give keywords (file "dirs"). A share's parent
// directory found here contributes no words to the index. The list is loaded when the
// worker starts, never changed while it runs, and written back (sorted, with its header)
// when it stops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "share/handle_table.h"

namespace velkor {

class IgnoredDirs {
 public:
  struct Entry {
    uint16_t key;  // TextHash of the text
    std::string text;  // folded (core/fold.h)
  };

  // Replaces the list by the file's names: every line longer than one character that does
  // not begin with "#", folded (core/fold.h). A missing or unreadable file gives an empty
  // list.
  void Load(const std::string& path);
  // The same from the file's text.
  void LoadFromText(std::string_view text);
  // The header and the names sorted. False when the file could not be written.
  bool Save(const std::string& path) const;
  // The text Save writes.
  std::string FileText() const;
  // Appends a name (folded).
  void Add(std::string_view name);
  void Clear();

  // `name` must already be folded.
  bool Contains(std::string_view name) const;
  const std::vector<Entry>& Entries() const { return entries_; }
  size_t MemoryBytes() const;

 private:
  void LoadLines(const std::vector<std::string>& lines);

  std::vector<Entry> entries_;
  HandleTable lookup_;  // hash of the text -> entry index + 1
};

}  // namespace velkor
