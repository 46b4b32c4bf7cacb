#include "share/words.h"

#include <algorithm>
#include <array>

#include "core/cp932.h"
#include "core/fold.h"
#include "core/text.h"

namespace velkor {
namespace {

// Byte classes. Between words: kNoStart bytes are skipped; a lead byte of a multi-byte
// sequence (C2..F4) begins a word only when it starts a letter or digit. Inside a word:
// kEnd bytes end it; E3 may begin one of the non-ASCII separators.
constexpr int8_t kNoStart = -1;
constexpr int8_t kLeadByte = -2;
constexpr uint8_t kGoOn = 0, kEnd = 1, kMaybeEnd = 2;

struct CharClasses {
  std::array<int8_t, 256> start{};
  std::array<uint8_t, 256> inside{};
  constexpr CharClasses() {
    for (auto& s : start) s = kNoStart;
    for (int c = 0xC2; c <= 0xF4; ++c) start[c] = kLeadByte;
    for (int i = 0; i < kWordStartCount; ++i) start[static_cast<unsigned char>(kWordStartChars[i])] = static_cast<int8_t>(i);
    for (auto& k : inside) k = kGoOn;
    for (int c = 0; c <= 32; ++c) inside[c] = kEnd;
    for (unsigned char c : std::string_view("\"'()*+,-./:;<=>?[\\]_`")) inside[c] = kEnd;
    inside[0xE3] = kMaybeEnd;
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
  switch (kClasses.inside[static_cast<unsigned char>(text[i])]) {
    case kEnd: return 1;
    case kMaybeEnd:
      return i + 2 < text.size() && IsWideSeparator(static_cast<unsigned char>(text[i + 1]),
                                                    static_cast<unsigned char>(text[i + 2]))
                 ? 3
                 : 0;
    default: return 0;
  }
}

// A CP932 character kept as an escape (core/cp932.h: mostly kanji of the NEC and IBM
// rows) may begin a word like the letter it stands for; otherwise a file named with one
// would never be found, and a search word after one would be taken for an exclusion.
bool BeginsWord(char32_t cp) { return IsLetterOrDigit(cp) || cp932::IsEscapedPair(cp); }

// Bytes of the multi-byte character at `i` when it may begin a word, else 0.
int WideWordStartAt(std::string_view text, size_t i) {
  char32_t cp;
  const int len = DecodeUtf8(text.substr(i), cp);
  return len > 0 && BeginsWord(cp) ? len : 0;
}

// Word::Of into a word that is still all zeros. The key is read from the source: reading it
// back from the bytes just copied would wait for the copy's stores.
void FillWord(Word& w, std::string_view s) {
  if (s.empty()) return;
  const size_t len = s.size() <= kMaxKeywordLength ? s.size() : Utf8CutPoint(s, kMaxKeywordLength);
  w.len = static_cast<uint8_t>(len);
  std::memcpy(w.text, s.data(), len);
  // TextHash, case kept: (length AND 255) * 256 + the last byte.
  w.key = len == 0 ? 0 : static_cast<uint16_t>((len << 8) + static_cast<unsigned char>(s[len - 1]));
}

// NextWord, kept in this file so that the extraction loop has it inline.
template <bool kCloseAtEnd>
inline bool Step(std::string_view text, size_t& pos, WordSpan& word) {
  const size_t n = text.size();
  size_t i = pos;
  size_t first = 1;
  for (;;) {
    while (i < n && kClasses.start[static_cast<unsigned char>(text[i])] == kNoStart) ++i;
    if (i >= n) {
      pos = n;
      return false;
    }
    if (kClasses.start[static_cast<unsigned char>(text[i])] != kLeadByte) break;
    char32_t cp;
    const int len = DecodeUtf8(text.substr(i), cp);
    if (len > 0 && BeginsWord(cp)) {
      first = static_cast<size_t>(len);
      break;
    }
    i += len > 0 ? static_cast<size_t>(len) : 1;  // skipped whole, or one ill-formed byte
  }
  const size_t begin = i;
  i += first;
  int separator = 0;
  for (;;) {
    while (i < n && kClasses.inside[static_cast<unsigned char>(text[i])] == kGoOn) ++i;
    if (i >= n || (separator = SeparatorAt(text, i)) > 0) break;
    ++i;
  }
  if (i >= n && !kCloseAtEnd) {
    pos = n;
    return false;
  }
  word = WordSpan{begin, i - begin, begin != pos};
  pos = i < n ? i + static_cast<size_t>(separator) : n;
  return true;
}

template <bool kCloseAtEnd>
int Extract(std::string_view text, WordList& list, int limit) {
  if (limit < 1) limit = 1;
  int added = 0;
  size_t pos = 0;
  WordSpan span;
  while (Step<kCloseAtEnd>(text, pos, span)) {
    if (span.length < static_cast<size_t>(kMinKeywordLength)) continue;
    // Made in its place at the end of the list, and taken back when the list has it already.
    Word& w = list.emplace_back();
    FillWord(w, text.substr(span.begin, span.length));
    bool seen = false;
    for (size_t i = 0; i + 1 < list.size() && !seen; ++i) seen = list[i] == w;
    if (seen) {
      list.pop_back();
      continue;
    }
    if (++added >= limit) break;
  }
  return added;
}

}  // namespace

Word Word::Of(std::string_view s) {
  Word w;
  FillWord(w, s);
  return w;
}

int WordStartIndex(unsigned char c) { return kClasses.start[c] >= 0 ? kClasses.start[c] : -1; }

int FirstCharIndex(std::string_view word) {
  if (word.empty()) return -1;
  const int8_t k = kClasses.start[static_cast<unsigned char>(word[0])];
  if (k != kLeadByte) return k;
  return WideWordStartAt(word, 0) > 0 ? kWideStartIndex : -1;
}

bool IsWordSeparator(unsigned char c) { return kClasses.inside[c] == kEnd; }

int SeparatorLength(std::string_view text) { return text.empty() ? 0 : SeparatorAt(text, 0); }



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
  return close_at_end ? Step<true>(text, pos, word) : Step<false>(text, pos, word);
}

int ExtractWords(std::string_view text, WordList& list, int limit) { return Extract<false>(text, list, limit); }
int ExtractClosedWords(std::string_view text, WordList& list, int limit) { return Extract<true>(text, list, limit); }

}  // namespace velkor
