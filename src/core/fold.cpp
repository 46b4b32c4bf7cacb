#include "core/fold.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velkor {
namespace {

constexpr auto kCompose = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

char LowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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

// Folds a run of well-formed UTF-8 onto `out`.
void FoldRun(std::string_view run, std::string& out) {
  CodePoints cps;
  utf8proc_ssize_t n = Compose(run, cps);
  if (n < 0) {
    out.append(run);
    return;
  }
  utf8proc_int32_t* cp = cps.data();
  // Only a folded letter beside a non-ASCII code point can take part in a composition
  // that the folding made possible; ASCII letters among ASCII bytes cannot.
  bool recompose = false;
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    const utf8proc_int32_t f = SimpleFold(cp[i]);
    if (f == cp[i]) continue;
    if (cp[i] >= 0x80 || (i + 1 < n && cp[i + 1] >= 0x80)) recompose = true;
    cp[i] = f;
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

// Text from its first non-ASCII byte (or the ASCII byte before it, which a combining mark
// may compose with) on.
void FoldMixed(std::string_view text, std::string& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t begin = i;
    char32_t cp;
    while (i < n) {
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
        continue;
      }
      const int len = DecodeUtf8(text.substr(i), cp);
      if (len == 0) break;
      i += static_cast<size_t>(len);
    }
    if (i > begin) FoldRun(text.substr(begin, i - begin), out);
    if (i < n) out.push_back(text[i++]);  // an ill-formed byte stays as it came
  }
}

}  // namespace

std::string FoldText(std::string_view text) {
  std::string out;
  AppendFolded(text, out);
  return out;
}

void AppendFolded(std::string_view text, std::string& out) {
  const size_t start = out.size();
  const size_t n = text.size();
  out.resize(start + n);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) break;
    o[i] = LowerAscii(c);
  }
  if (i == n) return;
  const size_t from = i > 0 ? i - 1 : 0;
  out.resize(start + from);
  FoldMixed(text.substr(from), out);
}

int DecodeUtf8(std::string_view text, char32_t& cp) {
  if (text.empty()) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned c = b[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c < 0xC2 || c > 0xF4) return 0;  // a continuation byte, an overlong lead or beyond U+10FFFF
  const int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (text.size() < static_cast<size_t>(len)) return 0;
  for (int k = 1; k < len; ++k)
    if (!IsContinuation(b[k])) return 0;
  // The second byte's range rules out overlong forms, surrogates and code points beyond
  // U+10FFFF.
  if ((c == 0xE0 && b[1] < 0xA0) || (c == 0xED && b[1] >= 0xA0) || (c == 0xF0 && b[1] < 0x90) ||
      (c == 0xF4 && b[1] >= 0x90))
    return 0;
  if (len == 2) {
    cp = ((c & 0x1Fu) << 6) | (b[1] & 0x3Fu);
  } else if (len == 3) {
    cp = ((c & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
  } else {
    cp = ((c & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
  }
  return len;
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
