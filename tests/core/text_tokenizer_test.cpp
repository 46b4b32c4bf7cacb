/*
 * Checks the argument splitters and their counterparts with tables of input and expected pieces.
 * Two rule sets are kept apart: for SplitArgs one blank ends an argument and a further blank
 * belongs to the next one, while SplitLine merges runs of blanks. FirstArg and SkipArgs take a
 * text apart from the front, and JoinArgs and QuoteArg build text that SplitArgs can read back.
 * Case names become part of the test names, so within a suite they must be unique and consist of
 * letters, digits or underscores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace velkor {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  Args expected;
};
// GoogleTest finds this overload through the argument's namespace and uses it to name the case in
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitArgsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgsTest, SplitsByProtocolRules) {
  const SplitCase& c = GetParam();
  // The stale entry must be gone afterwards, even for empty text, which yields no arguments.
  std::vector<std::string> list{"stale"};
  const int count = SplitArgs(c.text, list);
  EXPECT_EQ(list, c.expected) << "text: [" << c.text << "]";
  EXPECT_EQ(count, static_cast<int>(c.expected.size()));
  EXPECT_EQ(SplitArgs(c.text), c.expected);
  // The split into views follows the same rules.
  std::vector<std::string_view> views{"stale"};
  EXPECT_EQ(SplitArgViews(c.text, views), static_cast<int>(c.expected.size()));
  // Views own no bytes, so they are copied into strings to be compared with the expected list.
  EXPECT_EQ(Args(views.begin(), views.end()), c.expected);
}

// In "a   b" the first blank ends "a", the second becomes the first byte of a new argument and the
// third ends that one, giving "a", " ", "b". A closing quote counts only before a blank or at the
// end of the text, so in "\"a\"b c\" d" the quote before 'b' is an ordinary byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitArgsTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OneWord", "nick", {"nick"}},
        SplitCase{"LoginWithQuotedPassword", "nick \"pass word\" 6699", {"nick", "pass word", "6699"}},
        SplitCase{"TrailingBlankAddsNothing", "a b ", {"a", "b"}},
        SplitCase{"TwoBlanksStartArgumentWithBlank", "a  b", {"a", " b"}},
        SplitCase{"ThreeBlanks", "a   b", {"a", " ", "b"}},
        SplitCase{"LeadingBlankIsPartOfFirstArgument", " a", {" a"}},
        SplitCase{"UnterminatedQuoteKeepsAllBytes", "a \"b c", {"a", "b c"}},
        SplitCase{"QuoteAsLastByteGivesEmptyArgument", "a \"", {"a", ""}},
        SplitCase{"EmptyQuotedArgument", "\"\" x", {"", "x"}},
        SplitCase{"EmptyQuotedArgumentAlone", "\"\"", {""}},
        SplitCase{"QuoteInsideWordIsOrdinary", "a\"b c", {"a\"b", "c"}},
        SplitCase{"QuoteNotFollowedByBlankDoesNotClose", "\"a\"b c\" d", {"a\"b c", "d"}},
        SplitCase{"QuotedAtEnd", "x \"y z\"", {"x", "y z"}},
        SplitCase{"QuotedThenTrailingBlank", "\"y z\" ", {"y z"}},
        SplitCase{"QuotedThenTwoBlanks", "\"y\"  z", {"y", " z"}},
        SplitCase{"NonAsciiBytesPassThrough", "\xE6\x97\xA5 \xFF\xFE", {"\xE6\x97\xA5", "\xFF\xFE"}},
        SplitCase{"SingleBlank", " ", {" "}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct SplitLineCase {
  const char* name;
  std::string text;
  Args expected;
};
void PrintTo(const SplitLineCase& c, std::ostream* os) { *os << c.name; }

class SplitLineTest : public ::testing::TestWithParam<SplitLineCase> {};

TEST_P(SplitLineTest, SplitsByDataFileRules) {
  const SplitLineCase& c = GetParam();
  std::vector<std::string> list{"stale"};
  EXPECT_EQ(SplitLine(c.text, list), static_cast<int>(c.expected.size()));
  EXPECT_EQ(list, c.expected) << "text: [" << c.text << "]";
}

// Here a quote closes its field whatever follows, so "\"a b\"c" gives two fields. A field whose
// quote never closes is dropped, where SplitArgs keeps its bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitLineTest,
    ::testing::Values(
        SplitLineCase{"Empty", "", {}},
        SplitLineCase{"OnlyBlanks", "   \t ", {}},
        SplitLineCase{"ThreeBlanksBetweenWords", "one   two", {"one", "two"}},
        SplitLineCase{"SurroundingBlanks", "  one two  ", {"one", "two"}},
        SplitLineCase{"QuotedField", "nick \"a b c\" 3", {"nick", "a b c", "3"}},
        SplitLineCase{"QuotedFieldKeepsInnerBlanks", "\" a \" x", {" a ", "x"}},
        SplitLineCase{"EmptyQuotedField", "x \"\" y", {"x", "", "y"}},
        SplitLineCase{"QuotedFieldGluedToNext", "\"a b\"c d", {"a b", "c", "d"}},
        SplitLineCase{"UnterminatedQuotedRestDropped", "x y \"never closed", {"x", "y"}},
        SplitLineCase{"TrailingCarriageReturnTrimmed", "a b\r", {"a", "b"}}),
    [](const ::testing::TestParamInfo<SplitLineCase>& info) { return std::string(info.param.name); });

TEST(FirstArg, TakesQuotedOrPlainFirstArgument) {
  // Leading blanks are skipped, although SplitArgs would make them part of the first argument.
  EXPECT_EQ(FirstArg("  nick rest of line"), "nick");
  EXPECT_EQ(FirstArg("\"two words\" rest"), "two words");
  EXPECT_EQ(FirstArg("\"unterminated rest"), "unterminated rest");
  EXPECT_EQ(FirstArg("single"), "single");
  EXPECT_EQ(FirstArg("   "), "");
  EXPECT_EQ(FirstArg(""), "");
}

struct SkipCase {
  std::string text;
  int n;
  std::string expected;
};

TEST(SkipArgs, ReturnsRestAfterNArgumentsWithQuotesKept) {
  // Exactly one blank is removed after a skipped argument, so "nick  two blanks" leaves " two
  // blanks". Skipping more arguments than there are gives empty text, and the rest keeps its
  // quotes so that it can be split again.
  const SkipCase cases[] = {
      {"a b c", 0, "a b c"},
      {"a b c", 1, "b c"},
      {"a b c", 2, "c"},
      {"a b c", 3, ""},
      {"a b c", 9, ""},
      {"#chan \"quoted topic\" tail", 1, "\"quoted topic\" tail"},
      {"\"first arg\" the rest", 1, "the rest"},
      {"nick  two blanks", 1, " two blanks"},
      {"a ", 1, ""},
      {"", 1, ""},
      {"a \"", 1, "\""},
  };
  for (const SkipCase& c : cases) {
    EXPECT_EQ(SkipArgs(c.text, c.n), c.expected) << "[" << c.text << "] n=" << c.n;
  }
}

TEST(JoinArgs, QuotesEmptyAndBlankContainingElements) {
  const std::vector<std::string> list{"word", "two words", ""};
  // Unquoted, "two words" would be split in two and the empty element would vanish; the quotes
  // keep the number of elements at three.
  EXPECT_EQ(JoinArgs(list), "word \"two words\" \"\"");
  EXPECT_EQ(JoinArgs(std::vector<std::string>{}), "");
}

TEST(JoinArgs, RoundTripsThroughSplitArgs) {
  const std::vector<std::string> list{"nick", "pass word", "", "6699", "x"};
  EXPECT_EQ(SplitArgs(JoinArgs(list)), list);
}

TEST(QuoteArg, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(QuoteArg("plain"), "plain");
  EXPECT_EQ(QuoteArg("two words"), "\"two words\"");
  EXPECT_EQ(QuoteArg(""), "\"\"");
  EXPECT_EQ(QuoteArg("\t"), "\"\"");
  EXPECT_EQ(QuoteArg("  "), "\"  \"");
}

}  // namespace
}  // namespace velkor
