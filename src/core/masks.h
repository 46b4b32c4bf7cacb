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
// the address replacement list and the blocked patterns; the split and join of "nick!ip"
// ban masks are here too.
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

// The two parts of a "nick!ip" mask (server bans and channel bans).
struct TBanMask {
  std::string nick;
  std::string ip;
};

// An address part that stands for every address: empty, "*.*", "*.*.*" or "*.*.*.*".
bool IsAnyAddress(std::string_view ip);
// Without "!" the text is an address part when it holds a "." and a nick part otherwise; with
// "!" it is split at the first one. Empty parts and address parts "*.*", "*.*.*", "*.*.*.*"
// become "*". The parts keep their letter case.
TBanMask SplitMask(std::string_view mask);
// "<nick>!<ip>" with the same replacements and both parts lower-cased.
std::string JoinMask(std::string_view nick, std::string_view ip);
// SplitMask then JoinMask.
std::string NormalizeMask(std::string_view mask);

}  // namespace velkor
