// The word rules of the keyword index: which characters start a word, which end one, how
// long a keyword may be, and the word lists that share keywords, search words and blocked
// patterns are kept in. A word list holds each word once, with its 16-bit text hash.
//
// The rules work on folded text (core/fold.h). ASCII bytes follow the classic classes
// below. A word may also begin with a non-ASCII letter or decimal digit (kana and kanji
// included), or with the escape of a two-byte CP932 code (core/cp932.h); such words share
// one first-character index of their own. The ideographic
// space and 「」『』、。・ end a word like the ASCII separators. Every other non-ASCII
// character, and every byte that is not well-formed UTF-8, continues a word but cannot
// begin one. Lengths are in bytes; a cut never splits a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velkor {

inline constexpr int kMaxKeywordLength = 16;
inline constexpr int kMinKeywordLength = 2;
// The ASCII bytes a keyword may begin with; a byte's position here is the keyword's
// first-character index in the index buckets.
inline constexpr std::string_view kWordStartChars = "!&0123456789@abcdefghijklmnopqrstuvwxyz";
inline constexpr int kWordStartCount = 39;
// The first-character index of every word that begins with a non-ASCII letter or digit.
inline constexpr int kWideStartIndex = kWordStartCount;
inline constexpr int kFirstCharIndexes = kWordStartCount + 1;

// Index of the ASCII byte `c` in kWordStartChars, or -1 (always -1 from 0x80 up).
int WordStartIndex(unsigned char c);
// The first-character index of a word: WordStartIndex of an ASCII first byte,
// kWideStartIndex for a first character that is a non-ASCII letter or digit or an escaped
// CP932 code, else -1.
int FirstCharIndex(std::string_view word);
// Control bytes, blank and "'()*+,-./:;<=>?[\]_` end a word.
bool IsWordSeparator(unsigned char c);
// Bytes of the separator at the start of `text`: 1 for an ASCII separator, 3 for one of
// U+3000 、。「」『』・; 0 when the text does not begin with a separator.
int SeparatorLength(std::string_view text);

// One word of at most 16 bytes, stored inline so word lists never allocate per word. The
// bytes after the text are zero (a Word is made only by `Of`), so two words compare in
// two loads.
struct Word {
  uint16_t key = 0;  // TextHash of the text, case kept
  uint8_t len = 0;
  char text[kMaxKeywordLength] = {};

  std::string_view view() const { return std::string_view(text, len); }
  // `s` is cut to at most 16 bytes, before a UTF-8 sequence that would not fit whole.
  static Word Of(std::string_view s);
  bool operator==(const Word& o) const {
    return key == o.key && len == o.len && std::memcmp(text, o.text, kMaxKeywordLength) == 0;
  }
};

using WordList = std::vector<Word>;

// Position of an equal word in the list, or -1.
int FindWord(const WordList& list, const Word& w);
// Removes the word when the list holds it.
void RemoveWord(WordList& list, const Word& w);

// A word found in a text, before the 16-byte cut.
struct WordSpan {
  size_t begin = 0;
  size_t length = 0;
  // Something was skipped before the word: between words, at least one character that
  // can begin no word (a second blank, a "-"). The separator that ended the previous
  // word does not count.
  bool after_skip = false;
};

// One step of the walk over `text` from `pos`: between words, characters that cannot
// begin a word are skipped; inside a word, a separator ends it and is not part of it.
// Sets `word` to the next ended word of any length (callers drop the short ones) and
// moves `pos` past its separator. False when no more word ends: a word still open at the
// end of the text is taken only with `close_at_end`, as if one blank followed it.
bool NextWord(std::string_view text, size_t& pos, bool close_at_end, WordSpan& word);

// Walks `text` once and appends each new word of 2 bytes or more, cut to 16 (a word
// already in the list is skipped), until `limit` words were added (a limit of 0 or less
// still admits one). A word still open at the end of the text is not taken. Returns the
// number of words added.
int ExtractWords(std::string_view text, WordList& list, int limit);

// The same walk, taking also a word that is still open at the end of the text (as if one
// blank had been appended to it).
int ExtractClosedWords(std::string_view text, WordList& list, int limit);

}  // namespace velkor
