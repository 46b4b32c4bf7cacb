// Wildcard masks: "*" stands for any run of characters (also none), "?" for exactly one
// character, everything else for itself. A mask always has to cover the whole subject.
//
// ASCII letters compare without regard to case; every other byte compares exactly. One UTF-8
// sequence (a lead byte with its continuation bytes) counts as one character, both in the mask
// and in the subject; bytes that are not valid UTF-8 count one character each. A "?" written
// directly after a "*" is dropped, so "*?" behaves as "*". "[" and "]" are ordinary characters.
//
// A mask with more than 30 starred positions is refused with TMaskError, both when it is
// compiled and when it is matched through MatchesMask. Used by the ban list, channel bans,
// the address replacement list and the blocked patterns.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class TMaskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A compiled mask. Cheap to keep and to copy; matching does not change it.
class TSMask {
 public:
  // Throws TMaskError for a mask with more than kMaxStars starred positions.
  explicit TSMask(std::string_view mask);

  bool Matches(std::string_view subject) const;

  static constexpr size_t kMaxStars = 30;

 private:
  enum class Kind { kLiteral, kAnyOne, kStar };
  struct Item {
    Kind kind;
    std::string bytes;  // kLiteral: one ASCII byte (upper-cased) or one whole UTF-8 sequence
  };
  std::vector<Item> items_;
};

// Compiles `mask` and matches it against `subject`; throws TMaskError for an invalid mask.
bool MatchesMask(std::string_view mask, std::string_view subject);

// Length in bytes of the character that starts at `pos` (1 for a byte that does not begin a
// valid UTF-8 sequence). `pos` must lie inside `text`.
size_t Utf8CharLength(std::string_view text, size_t pos);

}  // namespace velkor
