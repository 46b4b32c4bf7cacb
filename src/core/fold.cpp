#include "core/fold.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velkor {
namespace {

constexpr auto kCompose = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

char LowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// DecodeUtf8 on `avail` bytes at `b` (at least one). The second byte's range rules out
// overlong forms, surrogates and code points beyond U+10FFFF.
inline int Decode(const unsigned char* b, size_t avail, char32_t& cp) {
  const unsigned c = b[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c < 0xE0) {
    if (c < 0xC2 || avail < 2 || !IsContinuation(b[1])) return 0;
    cp = ((c & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    return 2;
  }
  if (c < 0xF0) {
    if (avail < 3 || !IsContinuation(b[1]) || !IsContinuation(b[2])) return 0;
    if ((c == 0xE0 && b[1] < 0xA0) || (c == 0xED && b[1] >= 0xA0)) return 0;
    cp = ((c & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    return 3;
  }
  if (c > 0xF4 || avail < 4 || !IsContinuation(b[1]) || !IsContinuation(b[2]) || !IsContinuation(b[3])) return 0;
  if ((c == 0xF0 && b[1] < 0x90) || (c == 0xF4 && b[1] >= 0x90)) return 0;
  cp = ((c & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
  return 4;
}

utf8proc_int32_t SimpleFold(utf8proc_int32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(LowerAscii(static_cast<unsigned char>(cp)));
  // The dotted capital I has only a full folding (i and a combining dot) and a Turkic one;
  // its simple folding is itself.
  if (cp == 0x130) return cp;
  utf8proc_int32_t seq[4];
  int boundclass = 0;
  if (utf8proc_decompose_char(cp, seq, 4, UTF8PROC_CASEFOLD, &boundclass) == 1) return seq[0];
  // The library keeps only the full folding. Where that is several code points ("ß" ->
  // "ss"), the simple folding is the simple lower-case mapping ("ẞ" -> "ß") or the code
  // point itself.
  return utf8proc_tolower(cp);
}

// Code points of one run; most runs are file names and fit the inline part.
class CodePoints {
 public:
  utf8proc_int32_t* data() { return heap_.empty() ? inline_.data() : heap_.data(); }
  utf8proc_ssize_t capacity() const {
    return static_cast<utf8proc_ssize_t>(heap_.empty() ? inline_.size() : heap_.size());
  }
  void Reserve(utf8proc_ssize_t n) {
    if (n > capacity()) heap_.resize(static_cast<size_t>(n));
  }

 private:
  std::array<utf8proc_int32_t, 256> inline_;
  std::vector<utf8proc_int32_t> heap_;
};

// Canonical composition (NFC) of a well-formed run; the number of code points in `cps`,
// or -1 when the library refused the run.
utf8proc_ssize_t Compose(std::string_view run, CodePoints& cps) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(run.data());
  const auto len = static_cast<utf8proc_ssize_t>(run.size());
  utf8proc_ssize_t n = utf8proc_decompose(p, len, cps.data(), cps.capacity(), kCompose);
  if (n > cps.capacity()) {
    cps.Reserve(n);
    n = utf8proc_decompose(p, len, cps.data(), cps.capacity(), kCompose);
  }
  if (n < 0) return -1;
  return utf8proc_normalize_utf32(cps.data(), n, kCompose);
}

void Encode(const utf8proc_int32_t* cps, utf8proc_ssize_t n, std::string& out) {
  utf8proc_uint8_t buf[4];
  for (utf8proc_ssize_t i = 0; i < n; ++i) out.append(reinterpret_cast<const char*>(buf), utf8proc_encode_char(cps[i], buf));
}

// Code points beyond ASCII that folding leaves alone whatever surrounds them: no case,
// combining class 0, in canonical composition already and never the second part of a
// composition. Kanji, kana, CJK punctuation and lower-case Latin-1 letters are most of
// what file names hold beyond ASCII; these never go through the library.
bool IsInert(char32_t cp) {
  if (cp < 0x3000) return cp >= 0xDF && cp <= 0xFF && cp != 0xF7;  // ß à-ö ø-ÿ
  return (cp <= 0x3029) ||                    // CJK symbols and punctuation before the tone marks
         (cp >= 0x3041 && cp <= 0x3096) ||    // hiragana
         (cp >= 0x30A1 && cp <= 0x30FA) ||    // katakana
         (cp >= 0x30FC && cp <= 0x30FF) ||    // ー ヽ ヾ ヿ
         (cp >= 0x3400 && cp <= 0x4DBF) ||    // CJK extension A
         (cp >= 0x4E00 && cp <= 0x9FFF) ||    // CJK unified ideographs
         (cp >= 0xFF61 && cp <= 0xFF9F);      // half-width katakana
}

// The characters of a text as the folding sees them. Every kind but kOther and
// kIllFormed is a starter that nothing before it composes with, so the text may be cut
// before it; kLatinUpper (À to Þ but ×) folds to the code point 0x20 above, which is
// two bytes long too.
enum class Kind { kAscii, kInert, kLatinUpper, kOther, kIllFormed };

struct Char {
  size_t len;
  Kind kind;
};

Char CharAt(std::string_view text, size_t i) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data()) + i;
  if (*b < 0x80) return {1, Kind::kAscii};
  char32_t cp;
  const int len = Decode(b, text.size() - i, cp);
  if (len == 0) return {1, Kind::kIllFormed};
  const size_t n = static_cast<size_t>(len);
  if (IsInert(cp)) return {n, Kind::kInert};
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return {n, Kind::kLatinUpper};
  return {n, Kind::kOther};
}

// Folds a cluster of well-formed UTF-8 onto `out`.
void FoldRun(std::string_view run, std::string& out) {
  CodePoints cps;
  utf8proc_ssize_t n = Compose(run, cps);
  if (n < 0) {
    out.append(run);
    return;
  }
  utf8proc_int32_t* cp = cps.data();
  // Composition is already done; a folded letter can only compose anew with a combining
  // mark that follows it (its upper-case form had no composite with that mark).
  bool recompose = false;
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    const utf8proc_int32_t f = SimpleFold(cp[i]);
    if (f == cp[i]) continue;
    cp[i] = f;
    if (i + 1 < n && utf8proc_get_property(cp[i + 1])->combining_class != 0) recompose = true;
  }
  if (!recompose) {
    Encode(cp, n, out);
    return;
  }
  std::string folded;
  Encode(cp, n, folded);
  n = Compose(folded, cps);
  if (n < 0) {
    out.append(folded);
    return;
  }
  Encode(cps.data(), n, out);
}

// Text with bytes from 0x80. Composition never reaches back across a starter that
// nothing composes with, so only clusters of kOther characters, with the starter before
// them (a combining mark may compose with it), go through the library; runs of the other
// kinds are folded here. An ill-formed byte stays as it came and ends a cluster.
void FoldMixed(std::string_view text, std::string& out) {
  const size_t n = text.size();
  size_t i = 0;
  // Where the last simple character began, in `text` and in `out`: a cluster that follows
  // takes it back.
  size_t last_in = std::string_view::npos, last_out = 0;
  while (i < n) {
    Char c = CharAt(text, i);
    if (c.kind == Kind::kOther) {
      size_t begin = i;
      if (last_in != std::string_view::npos) {
        begin = last_in;
        out.resize(last_out);
        last_in = std::string_view::npos;
      }
      i += c.len;
      while (i < n && (c = CharAt(text, i)).kind == Kind::kOther) i += c.len;
      FoldRun(text.substr(begin, i - begin), out);
      continue;
    }
    if (c.kind == Kind::kIllFormed) {
      out.push_back(text[i++]);
      last_in = std::string_view::npos;
      continue;
    }
    if (c.kind == Kind::kAscii) {
      // A run of ASCII is lower-cased in one piece.
      const size_t begin = i;
      while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
      const size_t start = out.size();
      out.resize(start + (i - begin));
      for (size_t k = begin; k < i; ++k) out[start + (k - begin)] = LowerAscii(static_cast<unsigned char>(text[k]));
      last_in = i - 1;
      last_out = out.size() - 1;
      continue;
    }
    if (c.kind == Kind::kInert) {
      // A run of inert characters is copied in one piece.
      const size_t begin = i;
      size_t last = i;
      i += c.len;
      while (i < n && (c = CharAt(text, i)).kind == Kind::kInert) {
        last = i;
        i += c.len;
      }
      out.append(text.substr(begin, last - begin));
      last_in = last;
      last_out = out.size();
      out.append(text.substr(last, i - last));
      continue;
    }
    // kLatinUpper
    last_in = i;
    last_out = out.size();
    out.push_back(text[i]);
    out.push_back(static_cast<char>(text[i + 1] + 0x20));
    i += c.len;
  }
}

}  // namespace

std::string FoldText(std::string_view text) {
  std::string out;
  AppendFolded(text, out);
  return out;
}

void AppendFolded(std::string_view text, std::string& out) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x80 * kOnes;
  const size_t start = out.size();
  const size_t n = text.size();
  out.resize(start + n);
  char* o = out.data() + start;
  const char* p = text.data();
  size_t i = 0;
  // Eight ASCII bytes at a time: a byte's high bit, after adding 0x80 - 'A' and 0x80 - 'Z'
  // - 1 to it, tells whether it is at least 'A' and above 'Z'; no sum carries into the
  // next byte while every byte is below 0x80.
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (x & kHighBits) break;
    const uint64_t upper = ((x + (0x80 - 'A') * kOnes) ^ (x + (0x80 - 'Z' - 1) * kOnes)) & kHighBits;
    x |= upper >> 2;
    std::memcpy(o + i, &x, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) break;
    o[i] = LowerAscii(c);
  }
  if (i == n) return;
  // The ASCII byte before the first other one may begin a cluster.
  const size_t from = i > 0 ? i - 1 : 0;
  out.resize(start + from);
  FoldMixed(text.substr(from), out);
}

int DecodeUtf8(std::string_view text, char32_t& cp) {
  return text.empty() ? 0 : Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), cp);
}

size_t AsciiPrefixLength(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t block;
    std::memcpy(&block, p + i, 8);
    if (block & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool IsWellFormedUtf8(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = AsciiPrefixLength(text); i < n;) {
    if (b[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const int len = Decode(b + i, n - i, cp);
    if (len == 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

size_t Utf8CutPoint(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  // Look back from the cut for the lead byte of a sequence that would reach past it.
  for (size_t k = 1; k <= 3 && k <= max; ++k) {
    const auto c = static_cast<unsigned char>(text[max - k]);
    if (c < 0x80) break;
    if (IsContinuation(c)) continue;
    char32_t cp;
    return static_cast<size_t>(DecodeUtf8(text.substr(max - k), cp)) > k ? max - k : max;
  }
  return max;
}

bool IsLetterOrDigit(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

}  // namespace velkor
