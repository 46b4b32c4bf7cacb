/*
 * Checks that CP932 bytes turned into UTF-8 and back are unchanged, whatever the bytes are. Codes
 * with a faithful Unicode character use it; the others travel as escapes in plane 15, which the
 * way back turns into the original bytes. Fixed tables show both cases, then exhaustive short
 * strings and seeded random ones test the round trip. The opposite direction is lossy: characters
 * CP932 lacks become "?", and the result must not be longer than its UTF-8.
 */
#include "core/cp932.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/fold.h"

namespace velkor {
namespace {

// Takes ints, so that values above 0x7F can be listed in braces without a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// The UTF-8 of one code point.
std::string U(char32_t cp) {
  // Six bits go into each trailing byte and the rest into the lead byte. U(0xFED40) gives F3 BE B5
  // 80. The value is not checked, so callers must pass a real code point.
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out = Bytes({static_cast<int>(0xC0 | (cp >> 6)), static_cast<int>(0x80 | (cp & 0x3F))});
  } else if (cp < 0x10000) {
    out = Bytes({static_cast<int>(0xE0 | (cp >> 12)), static_cast<int>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<int>(0x80 | (cp & 0x3F))});
  } else {
    out = Bytes({static_cast<int>(0xF0 | (cp >> 18)), static_cast<int>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<int>(0x80 | ((cp >> 6) & 0x3F)), static_cast<int>(0x80 | (cp & 0x3F))});
  }
  return out;
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index outside the digits.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(Cp932Test, TheConverterOfTheCLibraryIsThere) {
  // Without glibc's gconv module every CP932 client would be served escapes and "?".
  ASSERT_TRUE(cp932::Available());
}

TEST(Cp932Test, CharactersThatRoundTripBecomeTheirUnicodeCharacters) {
  struct Case {
    const char* what;
    std::string cp932;
    std::string utf8;
  } cases[] = {
      {"ASCII, backslash and tilde included", "C:\\Music\\~a b\"c", "C:\\Music\\~a b\"c"},
      {"kanji", Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}), "日本語"},
      {"a trail byte that is a backslash", Bytes({0x95, 0x5C}), "表"},
      {"half-width katakana", Bytes({0xB1, 0xDD}), "ｱﾝ"},
      {"full-width tilde", Bytes({0x81, 0x60}), "～"},
      {"NEC row 13 kept in its own place", Bytes({0x87, 0x40}), "①"},
      {"IBM extension", Bytes({0xFA, 0x5C}), "纊"},
      {"user-defined area", Bytes({0xF0, 0x40}), U(0xE000)},
      {"the server's notice text", Bytes({0x8C, 0x9F, 0x8D, 0xF5, 0x8E, 0xB8, 0x94, 0x73}), "検索失敗"},
  };
  // Each row is checked both ways, as a code that decodes well may still encode to a different
  // duplicate.
  for (const Case& c : cases) {
    EXPECT_EQ(cp932::ToUtf8(c.cp932), c.utf8) << c.what;
    EXPECT_EQ(cp932::FromUtf8(c.utf8), c.cp932) << c.what;
  }
}

TEST(Cp932Test, CodesThatDoNotComeBackAsThemselvesAreEscapedAndReturnedExactly) {
  // An escape is 0xF0000 plus the code: the pair ED 40 becomes U+FED40, and the single byte 82
  // becomes U+F0082. A lead byte without a valid trail is escaped alone, so the blank or quote
  // after it remains an ordinary character and can still delimit words.
  struct Case {
    const char* what;
    std::string cp932;
    std::string utf8;
  } cases[] = {
      // U+7E8A would come back as 0xFA5C, U+2252 as 0x81E0, U+FFE2 as 0x81CA.
      {"NEC selected IBM extension", Bytes({0xED, 0x40}), U(0xFED40)},
      {"NEC row 13 duplicate", Bytes({0x87, 0x90}), U(0xF8790)},
      {"IBM extension duplicate", Bytes({0xFA, 0x54}), U(0xFFA54)},
      {"a pair glibc does not convert, ASCII trail", Bytes({0x85, 0x40}), U(0xF8540)},
      {"a pair glibc does not convert", Bytes({0xEB, 0x9F}), U(0xFEB9F)},
      {"a lead byte at the end", Bytes({'a', 0x82}), "a" + U(0xF0082)},
      {"a lead byte before a byte that is no trail", Bytes({0x82, ' ', 'x'}), U(0xF0082) + " x"},
      {"a lead byte before a quote", Bytes({'"', 0x82, '"'}), "\"" + U(0xF0082) + "\""},
      {"bytes that are never characters", Bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}),
       U(0xF0080) + U(0xF00A0) + U(0xF00FD) + U(0xF00FE) + U(0xF00FF)},
  };
  for (const Case& c : cases) {
    const std::string utf8 = cp932::ToUtf8(c.cp932);
    // Compared as hex because escapes are private-use characters that a failure message could not
    // show legibly.
    EXPECT_EQ(Hex(utf8), Hex(c.utf8)) << c.what;
    EXPECT_TRUE(IsWellFormedUtf8(utf8)) << c.what;
    EXPECT_EQ(Hex(cp932::FromUtf8(utf8)), Hex(c.cp932)) << c.what;
  }
  EXPECT_TRUE(cp932::IsEscapedPair(0xFED40));
  EXPECT_FALSE(cp932::IsEscapedPair(0xF0082));  // one byte
  EXPECT_FALSE(cp932::IsEscapedPair(0xF8120));  // 20 is no trail byte
  // An ordinary kanji lies outside the escape range, even though a CP932 duplicate decodes to it.
  EXPECT_FALSE(cp932::IsEscapedPair(0x7E8A));
}

TEST(Cp932Test, EveryOneAndTwoByteStringComesBackAsItWas) {
  std::string s;
  // Covers 256 single bytes and 65,536 pairs. ASSERT ends the test at the first failure instead of
  // printing thousands.
  for (int a = 0; a < 256; ++a) {
    s = Bytes({a});
    std::string utf8 = cp932::ToUtf8(s);
    ASSERT_TRUE(IsWellFormedUtf8(utf8)) << Hex(s);
    ASSERT_EQ(cp932::FromUtf8(utf8), s) << Hex(s);
    for (int b = 0; b < 256; ++b) {
      s = Bytes({a, b});
      utf8 = cp932::ToUtf8(s);
      ASSERT_TRUE(IsWellFormedUtf8(utf8)) << Hex(s);
      ASSERT_EQ(cp932::FromUtf8(utf8), s) << Hex(s);
    }
  }
}

TEST(Cp932Test, RandomBytesComeBackAsTheyWereAndTheirUtf8IsWellFormed) {
  // A fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(932);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 63, so the empty string is included.
    std::string s(rng() % 64, '\0');
    // Mostly high bytes, so that lead and trail bytes meet in every combination.
    for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    const std::string utf8 = cp932::ToUtf8(s);
    ASSERT_TRUE(IsWellFormedUtf8(utf8)) << Hex(s);
    ASSERT_EQ(cp932::FromUtf8(utf8), s) << Hex(s);
  }
}

TEST(Cp932Test, Utf8ThatCp932LacksBecomesAQuestionMarkAndNeverGrows) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp932;
  } cases[] = {
      {"emoji", "a" + U(0x1F600) + "b", "a?b"},
      {"accented Latin letter", "Zoë", "Zo?"},
      {"replacement character", U(0xFFFD), "?"},
      {"plane 15 code point that escapes nothing", U(0xF0041) + U(0xF8120) + U(0xFFFFD), "???"},
      {"glibc's one-way choices", U(0x301C) + U(0x00A5) + U(0x2212), Bytes({0x81, 0x60, 0x5C, 0x81, 0x7C})},
      {"bytes that are not UTF-8 go through", Bytes({'x', 0xFF, 0xC3, 'y'}), Bytes({'x', 0xFF, 0xC3, 'y'})},
  };
  // One "?" stands for one character, not for one byte. U+F0041 is no escape because the byte 41
  // is plain ASCII, and U+F8120 is none because 20 cannot be a trail byte. The one-way row shows
  // characters that encode to a code which decodes to something else: U+00A5 becomes the byte 5C,
  // a backslash.
  for (const Case& c : cases) EXPECT_EQ(Hex(cp932::FromUtf8(c.utf8)), Hex(c.cp932)) << c.what;

  std::mt19937 rng(31);
  // The samples mix lengths: "a" stays one byte, U+3042 shrinks from three to two, and the escape
  // U+FED40 from four to two.
  const char32_t samples[] = {'a', 0xE9, 0x3042, 0x65E5, 0xFF71, 0x1F600, 0xF0082, 0xFED40, 0x2252, 0xE000};
  for (int round = 0; round < 500; ++round) {
    std::string utf8;
    for (int i = rng() % 40; i > 0; --i) utf8 += U(samples[rng() % std::size(samples)]);
    // A length limit that holds for the UTF-8 therefore holds for the CP932 bytes as well.
    EXPECT_LE(cp932::FromUtf8(utf8).size(), utf8.size());
  }
}

TEST(Cp932Test, EscapesFoldToThemselves) {
  // Keywords are folded before they are split into words: an escape must stay intact.
  const std::string text = "AB" + U(0xFED40) + U(0xF0082) + "Cd";
  // If folding altered an escape, the way back could no longer recover the client's bytes.
  EXPECT_EQ(FoldText(text), "ab" + U(0xFED40) + U(0xF0082) + "cd");
}

}  // namespace
}  // namespace velkor
