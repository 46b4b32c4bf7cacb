#include "share/words.h"

#include <algorithm>
#include <array>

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

template <bool kCloseAtEnd>
int Extract(std::string_view text, WordList& list, int limit) {
  if (limit < 1) limit = 1;
  int added = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Between words: skip to a word-start byte.
    while (i < n && kClasses.start[static_cast<unsigned char>(text[i])] < 0) ++i;
    if (i >= n) break;
    size_t begin = i++;
    while (i < n && !kClasses.separator[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= n && !kCloseAtEnd) break;  // still open at the end of the text
    size_t len = i - begin;
    if (i < n) ++i;  // the separator is not part of the next word either
    if (len < static_cast<size_t>(kMinKeywordLength)) continue;
    Word w = Word::Of(text.substr(begin, len));
    if (FindWord(list, w) >= 0) continue;
    list.push_back(w);
    if (++added >= limit) break;
  }
  return added;
}

}  // namespace

int WordStartIndex(unsigned char c) { return kClasses.start[c]; }
bool IsWordSeparator(unsigned char c) { return kClasses.separator[c]; }

Word Word::Of(std::string_view s) {
  Word w;
  w.len = static_cast<uint8_t>(std::min<size_t>(s.size(), kMaxKeywordLength));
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

int ExtractWords(std::string_view text, WordList& list, int limit) { return Extract<false>(text, list, limit); }
int ExtractClosedWords(std::string_view text, WordList& list, int limit) { return Extract<true>(text, list, limit); }

}  // namespace velkor
