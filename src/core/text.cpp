/*
 * Splits, joins, compares, converts and filters byte strings without keeping any state between
 * calls. Two tokenizers live side by side: ScanArgs walks protocol text, where each single blank
 * counts, and feeds SplitArgs, SplitArgViews and SkipArgs through a callback; SplitLine reads
 * data-file text, where runs of blanks collapse. The two differ on blanks and on where a quoted
 * part ends, so one cannot stand in for the other. The trimming functions return views into the
 * caller's text, which must outlive them.
 */
#include "core/text.h"

#include <limits>

namespace velkor {

namespace {

// The cast matters where char is signed: bytes above 127 would be negative there, count as blanks
// and be trimmed off UTF-8 text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Walks `text` by the rules of the protocol tokenizer and calls emit(start, value) for every
// argument, where `start` is the offset of the argument's first byte (its opening quote for a
// quoted one). emit returns false to stop the walk early.
template <typename Emit>
void ScanArgs(std::string_view text, Emit&& emit) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    if (text[i] == '"') {
      size_t j = i + 1;
      bool closed = false;
      for (;;) {
        j = text.find('"', j);
        if (j == std::string_view::npos) {
          j = n;
          break;
        }
        // A quote followed by anything but a blank is part of the argument: "a"b" c gives a"b and
        // then c.
        if (j + 1 == n || text[j + 1] == ' ') {
          closed = true;
          break;
        }
        ++j;
      }
      // An unterminated argument has already taken everything up to the end, so the walk stops
      // after it.
      if (!emit(start, text.substr(i + 1, j - (i + 1))) || !closed) return;
      i = j + 1;      // past the closing quote
      if (i < n) ++i;  // and the separating blank after it
    } else {
      // The first byte of an argument is always part of it, even a blank: that is how two
      // blanks in a row give an argument beginning with a blank.
      size_t j = text.find(' ', i + 1);
      if (j == std::string_view::npos) j = n;
      // Stopping at j == n also keeps i from moving past the end of the text.
      if (!emit(start, text.substr(i, j - i)) || j == n) return;
      i = j + 1;
    }
  }
}

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes so that those above 127 sort after ASCII whatever the signedness
    // of char.
    const auto ca = static_cast<unsigned char>(LowerChar(a[i]));
    const auto cb = static_cast<unsigned char>(LowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// substr clamps to the length of the text, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ContainsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view TrimLeftView(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlankOrControl(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimRightView(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsBlankOrControl(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string_view TrimView(std::string_view text) { return TrimRightView(TrimLeftView(text)); }

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

int SplitArgs(std::string_view text, std::vector<std::string>& list) {
  // The strings of the last split are written over: their buffers serve again, so a
  // command that comes after one like it allocates nothing.
  size_t n = 0;
  ScanArgs(text, [&](size_t, std::string_view value) {
    if (n < list.size())
      list[n].assign(value);
    else
      list.emplace_back(value);
    ++n;
    return true;
  });
  // Drops the strings left from a longer earlier split. Until here the list may mix new and old
  // elements, which is why n and not list.size() counts the arguments.
  list.resize(n);
  return static_cast<int>(n);
}

int SplitArgViews(std::string_view text, std::vector<std::string_view>& list) {
  list.clear();
  ScanArgs(text, [&](size_t, std::string_view value) {
    list.push_back(value);
    return true;
  });
  return static_cast<int>(list.size());
}

std::vector<std::string> SplitArgs(std::string_view text) {
  std::vector<std::string> list;
  SplitArgs(text, list);
  return list;
}

std::string FirstArg(std::string_view text) {
  std::string_view t = TrimView(text);
  if (t.empty()) return {};
  if (t[0] == '"') {
    // Unlike ScanArgs, the next quote ends the argument whatever follows it: "a"b" c gives just a.
    const size_t q = t.find('"', 1);
    return std::string(q == std::string_view::npos ? t.substr(1) : t.substr(1, q - 1));
  }
  return std::string(t.substr(0, t.find(' ')));
}

std::string SkipArgs(std::string_view text, int n) {
  if (n <= 0) return std::string(text);
  int seen = 0;
  size_t restStart = std::string_view::npos;
  ScanArgs(text, [&](size_t start, std::string_view) {
    // The walk goes one argument beyond the skipped ones to learn where the rest begins. For a "b
    // c" d and n = 1 it stops at offset 2, the opening quote, and returns "b c" d.
    if (seen == n) {
      restStart = start;
      return false;
    }
    ++seen;
    return true;
  });
  return restStart == std::string_view::npos ? std::string() : std::string(text.substr(restStart));
}

int SplitLine(std::string_view text, std::vector<std::string>& list) {
  list.clear();
  std::string_view rest = TrimView(text);
  while (!rest.empty()) {
    std::string_view field;
    if (rest[0] == '"') {
      const size_t q = rest.find('"', 1);
      if (q == std::string_view::npos) break;  // an unterminated quoted rest is dropped
      // Both quotes stay on the field for now, so the trim below cannot remove blanks inside them;
      // they come off afterwards. No blank is needed after the closing quote: "a b"c gives a b and
      // c.
      field = rest.substr(0, q + 1);
      rest = rest.substr(q + 1);
    } else {
      const size_t sp = rest.find(' ');
      field = rest.substr(0, sp);
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
    }
    field = TrimView(field);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    list.emplace_back(field);
    // Trimming the rest is what collapses runs of blanks: two blanks between a and b still give
    // the fields a and b. A tab between two letters does not separate them, as only a blank ends
    // an unquoted field.
    rest = TrimView(rest);
  }
  return static_cast<int>(list.size());
}

std::vector<std::string> SplitLine(std::string_view text) {
  std::vector<std::string> list;
  SplitLine(text, list);
  return list;
}

std::string JoinArgs(std::span<const std::string> list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    const std::string& e = list[i];
    // An empty element needs its quotes, or the tokenizer would see two blanks in a row and lose
    // it: a, empty, b is written as a "" b.
    if (e.empty() || e.find(' ') != std::string::npos) {
      out += '"';
      out += e;
      out += '"';
    } else {
      out += e;
    }
  }
  return out;
}

std::string QuoteArg(std::string_view text) {
  if (text.find(' ') != std::string_view::npos) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
  }
  // Reached only by texts without a blank, so besides the empty text this catches one made of
  // control bytes alone. A text of blanks has already been quoted as it is.
  if (TrimView(text).empty()) return "\"\"";
  return std::string(text);
}

uint16_t TextHash(std::string_view text, bool ignoreCase) {
  if (text.empty()) return 0;
  char last = text.back();
  if (ignoreCase) last = LowerChar(last);
  // "abc" gives 3 * 256 + 99 = 867, and so does "ABC" when case is ignored. Many texts share a
  // value, so equal hashes never prove equal texts.
  return static_cast<uint16_t>(((text.size() & 255u) << 8) + static_cast<unsigned char>(last));
}

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int IndexOfText(const std::vector<std::string>* list, std::string_view text, bool ignoreCase) {
  if (list == nullptr) return -1;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string& e = (*list)[i];
    if (ignoreCase ? SameText(e, text) : e == text) return static_cast<int>(i);
  }
  return -1;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without moving pos forward, and the loop would
  // not end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Positions refer to the source text, not the output, and matches do not overlap: replacing
    // "aa" by "b" in "aaa" gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool ParseBool(std::string_view text, bool def) {
  std::string t = LowerCase(TrimView(text));
  // Blanks inside the quotes are not trimmed again, so a quoted word with a blank next to it falls
  // through to def.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  if (t == "1" || t == "on" || t == "true") return true;
  if (t == "0" || t == "off" || t == "false") return false;
  return def;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  if (text.size() - i <= 18) {
    // No 18-digit number overflows: no test per digit.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
      // A byte below '0' wraps to a huge unsigned value, so the single test against 9 rejects
      // bytes on both sides of the digits.
      const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
      if (digit > 9) return std::nullopt;
      value = value * 10 + static_cast<int64_t>(digit);
    }
    return negative ? -value : value;
  }
  // Accumulate as a negative number so that the minimum value fits too.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, because signed overflow is undefined. The division rounds toward
    // zero: after 922337203685477580 a digit 8 still passes and gives exactly the minimum, while a
    // 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

int64_t ParseIntDef(std::string_view text, int64_t def) {
  const std::optional<int64_t> v = ParseInt(text);
  return v ? *v : def;
}

std::string ThousandsUnsigned(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A dot goes in wherever the digits left are a multiple of three: 1234567 gets one before the
    // 2 and one before the 5. The i > 0 test keeps 123456 from starting with a dot.
    if (i > 0 && (n - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string ThousandsSigned(int64_t value) {
  if (value >= 0) return ThousandsUnsigned(static_cast<uint64_t>(value));
  // Negate in unsigned arithmetic so that the minimum value is handled as well.
  return "-" + ThousandsUnsigned(0 - static_cast<uint64_t>(value));
}

std::string KeywordText(std::string_view text, bool keepInnerHyphen) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (static_cast<unsigned char>(c) >= 128 || IsAsciiAlnum(c)) continue;
    // Looks at the output, where earlier bytes are already replaced: "a-b" keeps its hyphen, but
    // "a!-b" loses it because the '!' has become a blank.
    if (keepInnerHyphen && c == '-' && i > 0 && out[i - 1] != ' ') continue;
    out[i] = ' ';
  }
  return out;
}

}  // namespace velkor
