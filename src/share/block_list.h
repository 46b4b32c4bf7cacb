// BlockList: the operator's blocked file patterns (file "block"). A pattern is a set of
// words; a share whose keywords include every word of some pattern is refused when it is
// announced. The list changes only by loading and by the operator's add and remove
// commands; shares already indexed stay when a pattern that would refuse them is added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "share/words.h"

namespace velkor {

using BlockPattern = WordList;

class BlockList {
 public:
  // The words of a pattern line: folded (core/fold.h), every ASCII byte that is not a
  // letter or digit and every non-ASCII word separator made a blank, split at blanks,
  // parts of 0 or 1 byte dropped, the others cut to 16 bytes as keywords are.
  static BlockPattern PatternWords(std::string_view text);
  // Same number of words, every word of `candidate` occurs in `existing` and every word of
  // `existing` in `candidate`.
  static bool SamePattern(const BlockPattern& candidate, const BlockPattern& existing);

  // True when every word of some pattern occurs in the keyword list of a share.
  bool IsBlocked(const WordList& keywords) const;

  // Replaces the list by the patterns of the file; a missing file leaves it empty, and one
  // that cannot be read or whose data lines give not one pattern is moved aside (core/files.h
  // LoadDataFile), as the result says.
  DataFileLoad LoadBlockList(const std::string& path);
  // The same from the file's text.
  LineTally LoadBlockListText(std::string_view text);
  // The header and the pattern lines sorted. False when the file could not be written.
  bool SaveBlockList(const std::string& path) const;
  // The text SaveBlockList writes.
  std::string FileText() const;

  // Operator's add (command arguments, each already split): each argument gives at most one
  // word. True when a new pattern was appended.
  bool AddBlockPattern(const std::vector<std::string>& args);
  // Removes every pattern equal to the one the arguments give; returns how many.
  int RemoveBlockPattern(const std::vector<std::string>& args);
  // One line per pattern: its words in order, each followed by one blank.
  std::vector<std::string> ListBlockPatterns() const;

  const std::vector<BlockPattern>& Patterns() const { return patterns_; }
  void Clear() { patterns_.clear(); }

 private:
  LineTally LoadLines(const std::vector<std::string>& lines);
  static BlockPattern ArgumentWords(const std::vector<std::string>& args);
  bool Has(const BlockPattern& p) const;

  std::vector<BlockPattern> patterns_;
};

}  // namespace velkor
