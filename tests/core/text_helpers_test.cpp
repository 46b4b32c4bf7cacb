/*
 * Pins down the byte-level results of the text helpers: hashing, ASCII case mapping, trimming,
 * parsing, searching, replacing, digit grouping and keyword clean-up. The tests call the functions
 * directly on literals and share no state, so their order does not matter. Many inputs sit on a
 * boundary, such as empty text, bytes above 127 or the ends of the integer ranges.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/text.h"

namespace velkor {
namespace {

TEST(TextHash, IsLengthTimes256PlusLastByte) {
  // Empty text has no last byte to add, so both parts of the hash are 0.
  EXPECT_EQ(TextHash("", false), 0);
  EXPECT_EQ(TextHash("", true), 0);
  EXPECT_EQ(TextHash("a", false), 1 * 256 + 'a');
  EXPECT_EQ(TextHash("nick", false), 4 * 256 + 'k');
  // Only the low 8 bits of the length count.
  EXPECT_EQ(TextHash(std::string(256, 'x'), false), 'x');
  // 257 & 0xFF is 1, which leaves 1 * 256 plus the last byte.
  EXPECT_EQ(TextHash(std::string(257, 'x'), false), 256 + 'x');
  // The last byte is taken unsigned.
  EXPECT_EQ(TextHash("\xFF", false), 256 + 0xFF);
}

TEST(TextHash, IgnoreCaseFoldsOnlyTheLastAsciiLetter) {
  // Both sides are 4 * 256 + 'k'. The capital N plays no part, since of the bytes only the last
  // one enters the hash.
  EXPECT_EQ(TextHash("NicK", true), TextHash("nick", true));
  EXPECT_NE(TextHash("NicK", false), TextHash("nick", false));
  EXPECT_NE(TextHash("nicj", true), TextHash("nick", true));
  // '[' (0x5B) comes right after 'Z' (0x5A); a folding range one too wide would turn it into '{'.
  EXPECT_EQ(TextHash("ab[", true), TextHash("ab[", false));  // '[' is not a letter
  EXPECT_EQ(TextHash("x\xC4", true), TextHash("x\xC4", false));
}

TEST(CaseMapping, IsAsciiOnly) {
  // C3 84 is a capital A with diaeresis in UTF-8. Its bytes pass through unchanged, so a
  // multi-byte character is never torn apart.
  EXPECT_EQ(LowerCase("AbC-\xC3\x84Z"), "abc-\xC3\x84z");
  EXPECT_EQ(UpperCase("abc-\xC3\xA4z"), "ABC-\xC3\xA4Z");
  EXPECT_TRUE(SameText("NickServ", "nickserv"));
  EXPECT_FALSE(SameText("nick", "nicks"));
  // Folded, 'c' is compared with 'd' and the result is negative; a plain byte comparison would
  // already stop at 'a' > 'A' with the opposite sign.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
}

TEST(Trim, RemovesBlanksAndControlBytesOnly) {
  EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \t "), "");
  // E3 80 80 is the ideographic space in UTF-8, which a Unicode-aware trim would remove.
  EXPECT_EQ(Trim("\xE3\x80\x80x"), "\xE3\x80\x80x");  // bytes above 127 are not blanks
}

TEST(IsDigits, AcceptsOnlyDecimalDigits) {
  // With no byte to object to, empty text passes. A caller that needs a number must check for
  // empty text itself.
  EXPECT_TRUE(IsDigits(""));
  EXPECT_TRUE(IsDigits("0123456789"));
  EXPECT_FALSE(IsDigits("12a"));
  EXPECT_FALSE(IsDigits("-1"));
  EXPECT_FALSE(IsDigits(" 1"));
}

TEST(ParseBool, ReadsWordsAndQuotedWords) {
  struct Case {
    const char* text;
    bool def;
    bool expected;
  };
  // An unknown word returns the default, which is why "yes" appears with both defaults.
  // Surrounding blanks and one pair of quotes are tolerated.
  const Case cases[] = {
      {"1", false, true},      {"on", false, true},      {" TRUE ", false, true}, {"\"on\"", false, true},
      {"\"true\"", false, true}, {"0", true, false},     {"Off", true, false},    {"false", true, false},
      {"\"0\"", true, false},  {"\"off\"", true, false}, {"yes", true, true},     {"yes", false, false},
      {"", true, true},        {"2", false, false},      {"\"on", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseBool(c.text, c.def), c.expected) << "[" << c.text << "] default " << c.def;
  }
}

TEST(ParseInt, AcceptsOnlyWholeDecimalNumbers) {
  EXPECT_EQ(ParseInt("0"), 0);
  EXPECT_EQ(ParseInt("-42"), -42);
  EXPECT_EQ(ParseInt("+7"), 7);
  EXPECT_EQ(ParseInt("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseInt("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // One above the largest value gives no result instead of wrapping to a negative number.
  EXPECT_EQ(ParseInt("9223372036854775808"), std::nullopt);
  EXPECT_EQ(ParseInt(""), std::nullopt);
  EXPECT_EQ(ParseInt("-"), std::nullopt);
  EXPECT_EQ(ParseInt("12x"), std::nullopt);
  EXPECT_EQ(ParseInt(" 1"), std::nullopt);
  EXPECT_EQ(ParseIntDef("abc", -1), -1);
  EXPECT_EQ(ParseIntDef("15", -1), 15);
}

TEST(IndexOfText, FindsFirstEqualElement) {
  const std::vector<std::string> list{"Alpha", "beta", "alpha"};
  // An exact search passes over "Alpha" and finds index 2; ignoring case, the first element
  // already matches.
  EXPECT_EQ(IndexOfText(list, "alpha", false), 2);
  EXPECT_EQ(IndexOfText(list, "alpha", true), 0);
  EXPECT_EQ(IndexOfText(list, "BETA", true), 1);
  EXPECT_EQ(IndexOfText(list, "BETA", false), -1);
  EXPECT_EQ(IndexOfText(list, "gamma", true), -1);
  EXPECT_EQ(IndexOfText(nullptr, "alpha", true), -1);
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
  EXPECT_EQ(ReplaceAll("a\\tb\\tc", "\\t", "\t"), "a\tb\tc");
  EXPECT_EQ(ReplaceAll("line\\nnext", "\\n", "\n"), "line\nnext");
  // Matches do not overlap: bytes 0-1 and 2-3 each become one "b".
  EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(ReplaceAll("nothing here", "xyz", "q"), "nothing here");
  EXPECT_EQ(ReplaceAll("", "a", "b"), "");
  // An empty search text would match at every position, so the text is returned unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("abcabc", "abc", ""), "");
}

TEST(ReplaceAll, EndsWhenReplacementContainsTheSearchedText) {
  // Rescanning from the start would grow "a" -> "aa" -> "aaa" ... for ever.
  EXPECT_EQ(ReplaceAll("xax", "a", "aa"), "xaax");
  EXPECT_EQ(ReplaceAll("$1 and $1", "$1", "[$1]"), "[$1] and [$1]");
  // A replacement that, with the following bytes, forms the searched text again is left alone.
  EXPECT_EQ(ReplaceAll("abb", "ab", "a"), "ab");
}

TEST(Thousands, GroupsDigitsWithDots) {
  EXPECT_EQ(Thousands(0), "0");
  EXPECT_EQ(Thousands(999u), "999");
  EXPECT_EQ(Thousands(1000), "1.000");
  EXPECT_EQ(Thousands(1234567), "1.234.567");
  EXPECT_EQ(Thousands(-1234567), "-1.234.567");
  EXPECT_EQ(Thousands(std::numeric_limits<uint32_t>::max()), "4.294.967.295");
  // The magnitude 2147483648 does not fit into int32_t, so negating the value in its own type
  // would overflow.
  EXPECT_EQ(Thousands(std::numeric_limits<int32_t>::min()), "-2.147.483.648");
  EXPECT_EQ(Thousands(std::numeric_limits<uint64_t>::max()), "18.446.744.073.709.551.615");
  EXPECT_EQ(Thousands(std::numeric_limits<int64_t>::min()), "-9.223.372.036.854.775.808");
  EXPECT_EQ(Thousands(int64_t{100000}), "100.000");
}

TEST(Max, ReturnsTheLarger) {
  EXPECT_EQ(Max(3, 7), 7);
  EXPECT_EQ(Max(-3, -7), -3);
  EXPECT_EQ(Max<int64_t>(5, 5), 5);
}

TEST(KeywordText, BlanksAsciiPunctuationAndKeepsHighBytes) {
  EXPECT_EQ(KeywordText("a.b_c(d)", false), "a b c d ");
  // Each punctuation byte becomes one blank and runs are not merged: " - " turns into three
  // blanks.
  EXPECT_EQ(KeywordText("Jay-Z - Song", false), "Jay Z   Song");
  EXPECT_EQ(KeywordText("\xE6\x97\xA5!x", false), "\xE6\x97\xA5 x");
}

TEST(KeywordText, KeepsHyphenThatFollowsAWordByte) {
  // The first hyphen follows 'y' and stays; the second follows a blank and is blanked.
  EXPECT_EQ(KeywordText("Jay-Z - Song", true), "Jay-Z   Song");
  EXPECT_EQ(KeywordText("-lead", true), " lead");
  EXPECT_EQ(KeywordText("a--b", true), "a--b");
  // The byte before the hyphen counts as written: a blanked '.' does not keep it.
  EXPECT_EQ(KeywordText("a.-b", true), "a  b");
}

}  // namespace
}  // namespace velkor
