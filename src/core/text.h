// Small text routines used everywhere: the protocol and data-file tokenizers, joining and
// quoting, the 16-bit text hash, ASCII case mapping, trimming, number parsing and formatting,
// and the keyword text filter. Everything here is a pure function of its arguments: no state,
// no locale, no clock. Bytes above 127 pass through unchanged (UTF-8 is never decoded here).
//
// This header also pulls in the enumerations (levels, speeds, comparison words, client kinds;
// core/enums.h), the address helpers (core/address.h) and the time texts (core/time_text.h),
// so one include gives callers the whole set.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// ---- Case mapping and trimming (ASCII only, locale-independent) ----

inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
// Case-insensitive (ASCII) equality.
bool SameText(std::string_view a, std::string_view b);
// Case-insensitive (ASCII) three-way comparison: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool ContainsText(std::string_view text, std::string_view part);

// Trimming removes every byte up to and including the blank (control bytes too) from the ends.
std::string_view TrimView(std::string_view text);
std::string_view TrimLeftView(std::string_view text);
std::string_view TrimRightView(std::string_view text);
std::string Trim(std::string_view text);

// ---- Tokenizing and joining ----

// The protocol tokenizer. Arguments are separated by single blanks; an argument whose first
// byte is a double quote runs to a quote that ends the text or is followed by a blank, and the
// quotes are not part of it. A blank right after a separating blank starts the next argument
// (two blanks give an argument beginning with a blank). An unterminated quoted argument keeps
// all its bytes; a quote as the very last byte gives an empty argument; a trailing separating
// blank adds nothing. Clears `list`, fills it and returns the number of arguments.
int SplitArgs(std::string_view text, std::vector<std::string>& list);
std::vector<std::string> SplitArgs(std::string_view text);
// The same split into views of `text` (valid while the text is), for commands that carry
// many arguments and only read them.
int SplitArgViews(std::string_view text, std::vector<std::string_view>& list);

// The first argument of the trimmed text: a leading double quote runs to the next quote
// (without the quotes; to the end when there is none), otherwise to the first blank.
std::string FirstArg(std::string_view text);

// The rest of `text` after its first `n` arguments by the rules of SplitArgs, with the quotes of
// the rest kept as they are; empty when there are no more. n <= 0 gives the whole text.
std::string SkipArgs(std::string_view text, int n);

// The data-file tokenizer: fields separated by runs of blanks, a field starting with a double
// quote runs to the next quote and loses its quotes; an unterminated quoted rest is dropped.
// Clears `list`, fills it and returns the number of fields.
int SplitLine(std::string_view text, std::vector<std::string>& list);
std::vector<std::string> SplitLine(std::string_view text);

// The elements separated by single blanks; an element that is empty or contains a blank is
// written between double quotes.
std::string JoinArgs(std::span<const std::string> list);

// The text between double quotes when it contains a blank; "\"\"" when it is empty after
// trimming; the text itself otherwise.
std::string QuoteArg(std::string_view text);

// ---- Hashing and comparing ----

// 0 for an empty text; otherwise (length AND 255) * 256 + the byte value of the last character,
// that character lower-cased first when ignoreCase is set (ASCII letters only).
uint16_t TextHash(std::string_view text, bool ignoreCase);

// Every byte is '0'..'9' (true for the empty text).
bool IsDigits(std::string_view text);

// Index of the first element equal to text (ASCII case-insensitively when ignoreCase);
// -1 when there is none or there is no list.
int IndexOfText(const std::vector<std::string>* list, std::string_view text, bool ignoreCase);
inline int IndexOfText(const std::vector<std::string>& list, std::string_view text, bool ignoreCase) {
  return IndexOfText(&list, text, ignoreCase);
}

// Replaces every occurrence of `from` by `to`. The scan goes on after each inserted replacement,
// so a replacement that contains `from` is never replaced again and the call always ends.
// An empty `from` leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// ---- Settings and numbers ----

// Trimmed and lower-cased: "1", "on", "true" (also each between double quotes) give true;
// "0", "off", "false" (also quoted) give false; anything else gives `def`.
bool ParseBool(std::string_view text, bool def);

// A decimal integer with an optional leading '-' (and '+'), nothing else around it; nullopt
// when the text is not such a number or does not fit in 64 bits.
std::optional<int64_t> ParseInt(std::string_view text);
// ParseInt with a fallback value.
int64_t ParseIntDef(std::string_view text, int64_t def);

// Decimal with "." between groups of three digits (1234567 -> "1.234.567"); negative values keep
// their sign in front. For 32-bit and 64-bit values, signed or not.
std::string ThousandsUnsigned(uint64_t value);
std::string ThousandsSigned(int64_t value);
template <std::integral T>
std::string Thousands(T value) {
  if constexpr (std::is_signed_v<T>) {
    return ThousandsSigned(static_cast<int64_t>(value));
  } else {
    return ThousandsUnsigned(static_cast<uint64_t>(value));
  }
}

template <typename T>
constexpr T Max(T a, T b) {
  return a < b ? b : a;
}

// ---- Keyword text ----

// Every ASCII byte that is not a letter or digit becomes a blank (bytes above 127 stay). With
// keepInnerHyphen a '-' stays when the byte written just before it is not a blank.
std::string KeywordText(std::string_view text, bool keepInnerHyphen);

}  // namespace velkor

#include "core/address.h"
#include "core/enums.h"
#include "core/time_text.h"
