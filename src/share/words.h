// The word rules of the keyword index: which bytes start a word, which end one, how long a
// keyword may be, and the word lists that share keywords, search words and blocked
// patterns are kept in. A word list holds each word once, with its 16-bit text hash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velkor {

inline constexpr int kMaxKeywordLength = 16;
inline constexpr int kMinKeywordLength = 2;
// The bytes a keyword may begin with; a byte's position here is the keyword's
// first-character index in the index buckets.
inline constexpr std::string_view kWordStartChars = "!&0123456789@abcdefghijklmnopqrstuvwxyz";
inline constexpr int kWordStartCount = 39;

// Index of `c` in kWordStartChars, or -1.
int WordStartIndex(unsigned char c);
// Control bytes, blank and "'()*+,-./:;<=>?[\]_` end a word.
bool IsWordSeparator(unsigned char c);

// One word of at most 16 bytes, stored inline so word lists never allocate per word.
struct Word {
  uint16_t key = 0;  // TextHash of the text, case kept
  uint8_t len = 0;
  char text[kMaxKeywordLength] = {};

  std::string_view view() const { return std::string_view(text, len); }
  // `s` is cut to 16 bytes.
  static Word Of(std::string_view s);
  bool operator==(const Word& o) const { return key == o.key && view() == o.view(); }
};

using WordList = std::vector<Word>;

// Position of an equal word in the list, or -1.
int FindWord(const WordList& list, const Word& w);
// Removes the word when the list holds it.
void RemoveWord(WordList& list, const Word& w);

// Walks `text` once: a word-start byte begins a word between words, a separator ends it;
// words shorter than 2 bytes are dropped, longer ones cut to 16. Each new word is appended
// (a word already in the list is skipped) until `limit` words were added (a limit of 0 or
// less still admits one). A word still open at the end of the text is not taken.
// Returns the number of words added.
int ExtractWords(std::string_view text, WordList& list, int limit);

// The same walk, taking also a word that is still open at the end of the text (as if one
// blank had been appended to it).
int ExtractClosedWords(std::string_view text, WordList& list, int limit);

}  // namespace velkor
