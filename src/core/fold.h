// Case folding of text for matching, and the few UTF-8 facts the word rules and the wire
// text (net/wire_text.h) need.
//
// FoldText is what share keywords, search words, blocked patterns and ignored directories
// go through before they are compared: two texts that a user would call "the same word in
// another case" fold to the same bytes. Nicknames, channel names and masks do not use it
// (they keep their ASCII rules, core/text.h).
//
// Contract of the folding:
// - Text that is ASCII only: the letters A-Z become a-z, every other byte stays. This path
//   works on eight bytes at a time and allocates nothing but the result; kana, kanji and
//   Latin-1 letters are folded without the library too.
// - Well-formed UTF-8: put in canonical composition (NFC; not NFKC, so the full-width
//   "ＡＢＣ" folds to "ａｂｃ", not to "abc"), every code point replaced by its Unicode
//   simple case folding (one code point for one: "É" -> "é", "Σ" and "ς" -> "σ", "ẞ" -> "ß";
//   "ß" stays, "İ" stays), and composed again where folding made that possible. A decomposed
//   "e" + U+0301 and the composed "é" fold alike.
// - Ill-formed UTF-8 (stray continuation bytes, overlong forms, surrogates, bytes F5-FF, a
//   sequence cut short): each such byte is kept as it is and the well-formed runs between
//   such bytes are folded on their own. Folding never fails and never drops a byte.
// - The result is a fixed point: FoldText(FoldText(x)) == FoldText(x). Its length may
//   differ from the input's in either direction (the Kelvin sign folds to "k"; "Ⱥ" (2
//   bytes) folds to "ⱥ" (3 bytes)), so byte limits are applied to folded text.
// - It never depends on the process locale. Pure functions: safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

std::string FoldText(std::string_view text);
// FoldText(text) appended to `out`.
void AppendFolded(std::string_view text, std::string& out);

// The code point of the well-formed UTF-8 sequence at the start of `text` and its length
// in bytes (1 to 4); 0 when the text is empty or does not start with a well-formed
// sequence (then its first byte stands alone).
int DecodeUtf8(std::string_view text, char32_t& cp);

// The length of the ASCII part at the start of `text` (all of it for ASCII text).
size_t AsciiPrefixLength(std::string_view text);
inline bool IsAscii(std::string_view text) { return AsciiPrefixLength(text) == text.size(); }

// Whether the whole text is well-formed UTF-8 (as DecodeUtf8 reads it; ASCII is).
bool IsWellFormedUtf8(std::string_view text);

// The largest n <= max at which `text` can be cut without splitting a well-formed
// multi-byte sequence: text.size() when it is no longer than max. Ill-formed bytes count
// as one character each, so the cut may fall between them.
size_t Utf8CutPoint(std::string_view text, size_t max);

// Whether the code point is a letter (Unicode categories Lu, Ll, Lt, Lm, Lo) or a decimal
// digit (Nd). Kana and kanji are letters.
bool IsLetterOrDigit(char32_t cp);

}  // namespace velkor
