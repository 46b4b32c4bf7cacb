#include "share/words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velkor {
namespace {

std::vector<std::string> Texts(const WordList& list) {
  std::vector<std::string> out;
  for (const Word& w : list) out.emplace_back(w.view());
  return out;
}

struct ExtractCase {
  const char* name;
  const char* text;
  int limit;
  std::vector<std::string> words;
};

// Shown by the test runner beside the case's name instead of its raw bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" limit " << c.limit;
}

class ExtractWordsTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractWordsTest, FollowsTheWordRules) {
  WordList list;
  const ExtractCase& c = GetParam();
  int added = ExtractWords(c.text, list, c.limit);
  EXPECT_EQ(Texts(list), c.words);
  EXPECT_EQ(added, static_cast<int>(c.words.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractWordsTest,
    ::testing::Values(ExtractCase{"OneLetterIsTooShort", "rock-n-roll ", 12, {"rock", "roll"}},
                      ExtractCase{"AmpersandInsideAWord", "r&b ", 12, {"r&b"}},
                      ExtractCase{"LongWordCutToSixteen", "abcdefghijklmnopqrst ", 12, {"abcdefghijklmnop"}},
                      ExtractCase{"WordOpenAtTheEndIsNotTaken", "open word", 12, {"open"}},
                      ExtractCase{"LimitStopsTheWords", "one two three four ", 2, {"one", "two"}},
                      ExtractCase{"LimitZeroStillAdmitsOne", "one two ", 0, {"one"}},
                      ExtractCase{"RepeatedWordTakenOnce", "love love you ", 12, {"love", "you"}},
                      ExtractCase{"HashContinuesButCannotBegin", "#% x#y ", 12, {"x#y"}},
                      ExtractCase{"CallersLowerCaseFirst", "Upper case ", 12, {"pper", "case"}},
                      ExtractCase{"NoWordBeginsAtHighBytes", "\xe6\x97\xa5\xe6\x9c\xac ", 12, {}},
                      ExtractCase{"HighBytesContinueAWord", "x\xe6\x97\xa5 ", 12, {"x\xe6\x97\xa5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordTest, KeyIsTheTextHashAndCuttingKeepsSixteenBytes) {
  Word w = Word::Of("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(w.view(), "abcdefghijklmnop");
  EXPECT_EQ(w.key, (16 << 8) | 'p');
  EXPECT_EQ(Word::Of("ab"), Word::Of("ab"));
  EXPECT_FALSE(Word::Of("ab") == Word::Of("cb"));
}

TEST(WordClassTest, StartCharactersAndSeparators) {
  EXPECT_EQ(WordStartIndex('!'), 0);
  EXPECT_EQ(WordStartIndex('0'), 2);
  EXPECT_EQ(WordStartIndex('@'), 12);
  EXPECT_EQ(WordStartIndex('z'), 38);
  EXPECT_EQ(WordStartIndex('A'), -1);
  EXPECT_EQ(WordStartIndex(0xE6), -1);
  for (unsigned char c : std::string("\"'()*+,-./:;<=>?[\\]_` \t")) EXPECT_TRUE(IsWordSeparator(c)) << c;
  for (unsigned char c : std::string("!&@#$%^{|}~aZ9")) EXPECT_FALSE(IsWordSeparator(c)) << c;
}

}  // namespace
}  // namespace velkor
