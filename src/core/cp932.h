// CP932 (Windows-31J, the Japanese Windows code page) to UTF-8 and back, for peers whose
// text on the wire is CP932 while everything inside the server is UTF-8.
//
// The mapping is glibc's iconv converter "CP932" (or "WINDOWS-31J"; never "IBM932", which
// maps the yen sign, the tilde and the NEC rows differently). Its answers are asked once per
// process, character by character, and kept in tables: the first conversion builds them
// (about 10 ms), every conversion after it is a table look-up.
//
// Contract:
// - ASCII is the same in both directions (0x5C is the backslash, 0x7E the tilde).
// - ToUtf8 never fails and loses nothing: FromUtf8(ToUtf8(x)) == x for every byte string x.
//   A CP932 character that converts to Unicode and back to the same code becomes that
//   Unicode character. Everything else becomes an escape: a code point of the private use
//   plane 15, U+F0000 + the CP932 code, which FromUtf8 turns back into the same bytes:
//   - a two-byte code (lead 81-9F or E0-FC, trail 40-7E or 80-FC) that glibc does not
//     convert (0x8540), or converts to a character whose code is another one (the NEC
//     selected IBM extensions 0xED40-0xEEFC, the NEC row 13 duplicates such as 0x8790 and
//     a few IBM extensions such as 0xFA54): U+F0000 + lead * 256 + trail, one code point;
//   - any other byte from 0x80 up (a lead byte without a trail byte after it, 0x80, 0xA0,
//     0xFD-0xFF): U+F0000 + the byte.
//   The escapes are well-formed UTF-8 (four bytes each), so folding, the word rules and the
//   data files take them like any other character.
// - FromUtf8 writes each well-formed character as glibc does (including its few one-way
//   choices: U+301C to 0x8160, U+00A5 to 0x5C), an escape as its bytes, a character that
//   CP932 does not have (emoji, most accented Latin letters) as "?", and a byte that is not
//   well-formed UTF-8 as it is. It never writes more bytes than it reads.
//
// Pure functions over immutable tables: safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor::cp932 {

// First and last code point of the escapes.
inline constexpr char32_t kEscapeFirst = 0xF0080;
inline constexpr char32_t kEscapeLast = 0xFFCFC;

// Whether glibc's CP932 converter could be loaded (the tables are then built).
bool Available();

// Appends the UTF-8 form of CP932 text. Without the converter, bytes from 0x80 up all
// become escapes.
void AppendUtf8(std::string_view cp932, std::string& out);
// Appends the CP932 form of UTF-8 text. Without the converter, only ASCII and escapes come
// through; other characters become "?".
void AppendCp932(std::string_view utf8, std::string& out);

inline std::string ToUtf8(std::string_view cp932) {
  std::string out;
  AppendUtf8(cp932, out);
  return out;
}
inline std::string FromUtf8(std::string_view utf8) {
  std::string out;
  AppendCp932(utf8, out);
  return out;
}

// An escape of a two-byte CP932 code (a character of the code page that has no Unicode
// character of its own here).
bool IsEscapedPair(char32_t cp);

}  // namespace velkor::cp932
