/*
 * Checks the wildcard masks: "*" stands for any run of characters, "?" for one, and the rest
 * compares without regard to ASCII case. Tables of mask, subject and expected result run through
 * one parameterized test; separate tests cover a compiled mask, the limit on stars, the running
 * time and the measuring of UTF-8 characters on which "?" depends.
 */
#include "core/masks.h"

#include <gtest/gtest.h>

#include <string>

namespace velkor {
namespace {

// One row of a table: whether `mask` must cover the whole of `subject`, not just a part of it.
struct MaskCase {
  const char* mask;
  const char* subject;
  bool matches;
};

class MaskMatchTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskMatchTest, MatchesWholeSubject) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(MatchesMask(c.mask, c.subject), c.matches) << "mask '" << c.mask << "' subject '" << c.subject << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MaskMatchTest,
    ::testing::Values(MaskCase{"10.0.0.*", "10.0.0.1", true}, MaskCase{"10.*", "10.0.0.1", true},
                      MaskCase{"*.1", "10.0.0.1", true}, MaskCase{"10.0.0.?", "10.0.0.1", true},
                      MaskCase{"10.0.0.1?", "10.0.0.1", false}, MaskCase{"10.0.0.10?", "10.0.0.1", false},
                      MaskCase{"10.0.0.1", "10.0.0.1", true}, MaskCase{"10.0.0.1", "10.0.0.12", false},
                      MaskCase{"10.0.0.12", "10.0.0.1", false}, MaskCase{"192.168.*", "192.168.3.4", true},
                      MaskCase{"192.168.*", "192.169.3.4", false}));

INSTANTIATE_TEST_SUITE_P(
    Wildcards, MaskMatchTest,
    ::testing::Values(MaskCase{"a*?b", "ab", true},  // "?" right after "*" is dropped
                      MaskCase{"a*??b", "ab", false}, MaskCase{"a*??b", "axb", true},
                      MaskCase{"a*?*b", "ab", true}, MaskCase{"a*?*?b", "ab", true},
                      MaskCase{"*", "", true}, MaskCase{"*", "anything", true}, MaskCase{"**", "x", true},
                      MaskCase{"", "", true}, MaskCase{"", "a", false}, MaskCase{"?", "", false},
                      MaskCase{"??", "a", false}, MaskCase{"*a*b*c", "xaybzc", true},
                      MaskCase{"*a*b*c", "xaybzcd", false}, MaskCase{"*ab", "aab", true},
                      MaskCase{"a*b*a", "abba", true}, MaskCase{"a*b*a", "abbab", false},
                      MaskCase{"[ab]", "[ab]", true}, MaskCase{"[ab]", "a", false}));

// "_" and "[" lie between the upper-case and lower-case letters in ASCII; they have to equal
// themselves while the letter beside them folds.
INSTANTIATE_TEST_SUITE_P(
    Case, MaskMatchTest,
    ::testing::Values(MaskCase{"BoB*", "bobby", true}, MaskCase{"bob", "BOB", true},
                      MaskCase{"x_[", "X_[", true},
                      // Only ASCII letters fold: "é" and "É" are different characters.
                      MaskCase{"\xC3\xA9", "\xC3\x89", false}, MaskCase{"\xC3\xA9", "\xC3\xA9", true}));

INSTANTIATE_TEST_SUITE_P(
    Utf8, MaskMatchTest,
    ::testing::Values(MaskCase{"?", "日", true}, MaskCase{"??", "日", false}, MaskCase{"日?", "日本", true},
                      MaskCase{"?本", "日本", true}, MaskCase{"*本", "日本", true}, MaskCase{"日本", "日木", false},
                      MaskCase{"a?c", "a\xF0\x9F\x98\x80" "c", true},  // a four-byte sequence is one character
                      MaskCase{"*?", "日", true},
                      // Bytes that are not valid UTF-8 count one each and compare exactly.
                      MaskCase{"?", "\xFF", true}, MaskCase{"??", "\xE6\x97", true}, MaskCase{"?", "\xE6\x97", false},
                      MaskCase{"\xE6?", "\xE6x", true}, MaskCase{"\xFF", "\xFE", false}));

TEST(MaskTest, CompiledMaskMatchesRepeatedly) {
  TSMask mask("*.example.*");
  EXPECT_TRUE(mask.Matches("www.example.org"));
  // The mask demands a dot before "example", and this subject has none.
  EXPECT_FALSE(mask.Matches("example.org"));
  EXPECT_TRUE(mask.Matches("a.EXAMPLE.b"));
}

TEST(MaskTest, ThirtyStarsAreAllowedThirtyOneAreNot) {
  std::string ok, bad;
  for (int i = 0; i < 30; ++i) ok += "*a";
  bad = ok + "*a";
  // Thirty times "*a" needs at least 30 letters: 40 are enough, 29 are not.
  EXPECT_TRUE(MatchesMask(ok, std::string(40, 'a')));
  EXPECT_FALSE(MatchesMask(ok, std::string(29, 'a')));
  try {
    MatchesMask(bad, "a");
    FAIL() << "no error for 31 stars";
  } catch (const TMaskError& e) {
    // Thirty pairs fill characters 1 to 60, so the 31st star is character 61. The text names that
    // position and quotes the whole mask.
    EXPECT_EQ(std::string(e.what()), "61 番目の文字（'" + bad + "'）は正しくないマスク文字です");
  }
}

TEST(MaskTest, RepeatedStarsCountOnce) {
  std::string mask;
  // Both pieces come down to "*x": "**" is one star, and in "*?*" the "?" is dropped. The mask
  // holds 45 stars as written but counts 30, just within the limit.
  for (int i = 0; i < 30; ++i) mask += (i % 2) ? "**x" : "*?*x";
  EXPECT_NO_THROW(TSMask{mask});
  EXPECT_TRUE(MatchesMask(mask, std::string(30, 'x')));
}

TEST(MaskTest, ManyStarsAgainstLongSubjectEnds) {
  // A naive backtracking matcher takes exponential time here.
  std::string mask;
  for (int i = 0; i < 25; ++i) mask += "*a";
  // The 26 stars stay within the limit, so the subject really is searched to its end for the
  // missing "b".
  mask += "*b";
  EXPECT_FALSE(MatchesMask(mask, std::string(20000, 'a')));
  EXPECT_TRUE(MatchesMask(mask, std::string(20000, 'a') + "b"));
}

// Gives the length in bytes of the character at an offset. A sequence that is not valid UTF-8
// yields 1, so a caller stepping by the result still moves forward.
TEST(Utf8CharLengthTest, CountsWholeSequences) {
  EXPECT_EQ(Utf8CharLength("a", 0), 1u);
  EXPECT_EQ(Utf8CharLength("é", 0), 2u);
  EXPECT_EQ(Utf8CharLength("日", 0), 3u);
  EXPECT_EQ(Utf8CharLength("\xF0\x9F\x98\x80", 0), 4u);
  EXPECT_EQ(Utf8CharLength("\xE6\x97", 0), 1u);      // cut short
  EXPECT_EQ(Utf8CharLength("\xC0\x80", 0), 1u);      // overlong
  EXPECT_EQ(Utf8CharLength("\xED\xA0\x80", 0), 1u);  // surrogate
  EXPECT_EQ(Utf8CharLength("\x80", 0), 1u);
}

}  // namespace
}  // namespace velkor
