#include "share/words.h"

#include <algorithm>
#include <array>

#include "core/fold.h"
#include "core/text.h"

namespace velkor {
namespace {

struct CharClasses {
  std::array<int8_t, 256> start{};
  std::array<bool, 256> separator{};
  constexpr CharClasses() {
    for (auto& s : start) s = -1;
    for (int i = 0; i < kWordStartCount; ++i) start[static_cast<unsigned char>(kWordStartChars[i])] = static_cast<int8_t>(i);
    for (int c = 0; c <= 32; ++c) separator[c] = true;
    for (unsigned char c : std::string_view("\"'()*+,-./:;<=>?[\\]_`")) separator[c] = true;
  }
};

constexpr CharClasses kClasses;

// All the non-ASCII separators are three-byte sequences E3 80 xx or E3 83 BB. E3 is
// always a lead byte, so matching these bytes anywhere finds exactly those characters.
bool IsWideSeparator(unsigned char b1, unsigned char b2) {
  if (b1 == 0x80) return b2 == 0x80 || b2 == 0x81 || b2 == 0x82 || (b2 >= 0x8C && b2 <= 0x8F);  // 　、。「」『』
  return b1 == 0x83 && b2 == 0xBB;                                                                // ・
}

int SeparatorAt(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return kClasses.separator[c] ? 1 : 0;
  if (c != 0xE3 || i + 2 >= text.size()) return 0;
  return IsWideSeparator(static_cast<unsigned char>(text[i + 1]), static_cast<unsigned char>(text[i + 2])) ? 3 : 0;
}

// Bytes of the character at `i` when it can begin a word, else 0.
int WordStartAt(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return kClasses.start[c] >= 0 ? 1 : 0;
  char32_t cp;
  const int len = DecodeUtf8(text.substr(i), cp);
  return len > 0 && IsLetterOrDigit(cp) ? len : 0;
}

// Bytes to skip over a character that cannot begin a word: a whole well-formed sequence,
// or one byte.
size_t SkipLength(std::string_view text, size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  char32_t cp;
  const int len = DecodeUtf8(text.substr(i), cp);
  return len > 0 ? static_cast<size_t>(len) : 1;
}

template <bool kCloseAtEnd>
int Extract(std::string_view text, WordList& list, int limit) {
  if (limit < 1) limit = 1;
  int added = 0;
  size_t pos = 0;
  WordSpan span;
  while (NextWord(text, pos, kCloseAtEnd, span)) {
    if (span.length < static_cast<size_t>(kMinKeywordLength)) continue;
    Word w = Word::Of(text.substr(span.begin, span.length));
    if (FindWord(list, w) >= 0) continue;
    list.push_back(w);
    if (++added >= limit) break;
  }
  return added;
}

}  // namespace

int WordStartIndex(unsigned char c) { return kClasses.start[c]; }

int FirstCharIndex(std::string_view word) {
  if (word.empty()) return -1;
  const auto c = static_cast<unsigned char>(word[0]);
  if (c < 0x80) return kClasses.start[c];
  return WordStartAt(word, 0) > 0 ? kWideStartIndex : -1;
}

bool IsWordSeparator(unsigned char c) { return kClasses.separator[c]; }

int SeparatorLength(std::string_view text) { return text.empty() ? 0 : SeparatorAt(text, 0); }

Word Word::Of(std::string_view s) {
  Word w;
  w.len = static_cast<uint8_t>(Utf8CutPoint(s, kMaxKeywordLength));
  std::memcpy(w.text, s.data(), w.len);
  w.key = TextHash(w.view(), false);
  return w;
}

int FindWord(const WordList& list, const Word& w) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == w) return static_cast<int>(i);
  return -1;
}

void RemoveWord(WordList& list, const Word& w) {
  int i = FindWord(list, w);
  if (i >= 0) list.erase(list.begin() + i);
}

bool NextWord(std::string_view text, size_t& pos, bool close_at_end, WordSpan& word) {
  const size_t n = text.size();
  size_t i = pos;
  bool skipped = false;
  int first = 0;
  while (i < n && (first = WordStartAt(text, i)) == 0) {
    i += SkipLength(text, i);
    skipped = true;
  }
  if (i >= n) {
    pos = n;
    return false;
  }
  const size_t begin = i;
  i += static_cast<size_t>(first);
  int separator = 0;
  while (i < n && (separator = SeparatorAt(text, i)) == 0) ++i;
  if (i >= n && !close_at_end) {
    pos = n;
    return false;
  }
  word = WordSpan{begin, i - begin, skipped};
  pos = i < n ? i + static_cast<size_t>(separator) : n;
  return true;
}

int ExtractWords(std::string_view text, WordList& list, int limit) { return Extract<false>(text, list, limit); }
int ExtractClosedWords(std::string_view text, WordList& list, int limit) { return Extract<true>(text, list, limit); }

}  // namespace velkor
