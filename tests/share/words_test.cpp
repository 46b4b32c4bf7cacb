/*
 * Pins down how text is cut into keywords and how single characters are classed for that. Tables
 * of cases run a text through ExtractWords into a fresh WordList and compare the words, their
 * order and the returned count. A generated run then feeds whole and broken UTF-8 to
 * ExtractClosedWords and checks rules that must hold for whatever comes out. The last tests take
 * the pieces one by one: Word::Of with its cut and key, the index of a first character, and the
 * separators. Lengths are in bytes throughout, so a kanji counts three.
 */
#include "share/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/text.h"

namespace velkor {
namespace {

// Copies the words into strings, so that gtest can compare them with the expected list and print
// both when they differ.
std::vector<std::string> Texts(const WordList& list) {
  std::vector<std::string> out;
  for (const Word& w : list) out.emplace_back(w.view());
  return out;
}

// One row of the tables: the text, the limit handed to ExtractWords, and the words expected in
// order. The name becomes part of the test's name, so it has to be unique in its table and made of
// letters and digits.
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
  // The list starts empty, so the returned count must equal the number of expected words. Words
  // that were skipped, such as repeats, are not counted.
  int added = ExtractWords(c.text, list, c.limit);
  EXPECT_EQ(Texts(list), c.words);
  EXPECT_EQ(added, static_cast<int>(c.words.size()));
}

// Most texts end in a space because a word is taken only once a separator closes it: "open word"
// yields just "open". In "rock-n-roll " the hyphens separate, and "n" is dropped as too short. An
// upper-case letter cannot begin a word, so unfolded "Upper" gives "pper". A limit of 0 still lets
// the first word in.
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
                      ExtractCase{"CallersFoldFirst", "Upper case ", 12, {"pper", "case"}},
                      ExtractCase{"HighBytesContinueAWord", "x\xe6\x97\xa5 ", 12, {"x\xe6\x97\xa5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Words that begin with a non-ASCII letter or digit, the non-ASCII separators, and cuts
// that never split a UTF-8 sequence.
INSTANTIATE_TEST_SUITE_P(
    NonAscii, ExtractWordsTest,
    ::testing::Values(ExtractCase{"JapaneseWords", "東京 夜明けの歌 ", 12, {"東京", "夜明けの歌"}},
                      ExtractCase{"JapaneseSeparators", "東京　夜明け、歌。終わり ", 12, {"東京", "夜明け", "歌", "終わり"}},
                      ExtractCase{"JapaneseBrackets", "「東京」『夜明け』・歌 ", 12, {"東京", "夜明け", "歌"}},
                      ExtractCase{"JapaneseSeparatorEndsAnAsciiWord", "rock、roll ", 12, {"rock", "roll"}},
                      ExtractCase{"AccentedWords", "café crème ", 12, {"café", "crème"}},
                      ExtractCase{"AccentedStart", "école ", 12, {"école"}},
                      ExtractCase{"OneTwoByteLetterIsLongEnough", "σοφοσ ж ", 12, {"σοφοσ", "ж"}},
                      ExtractCase{"FullWidthLettersAndDigits", "ａｂｃ １２３ ", 12, {"ａｂｃ", "１２３"}},
                      ExtractCase{"CutBeforeASixthKanji", "日本語の歌詞です ", 12, {"日本語の歌"}},
                      ExtractCase{"CutBeforeAnAccentedTail", "abcdefghijklmnoé ", 12, {"abcdefghijklmno"}},
                      ExtractCase{"CutAtAnAccentedTail", "abcdefghijklmnopé ", 12, {"abcdefghijklmnop"}},
                      ExtractCase{"SymbolsContinueButBeginNoWord", "♪love x♪y ", 12, {"love", "x♪y"}},
                      ExtractCase{"CombiningMarkBeginsNoWord", "\u0301ab ", 12, {"ab"}},
                      ExtractCase{"OpenAtTheEnd", "東京 夜明け", 12, {"東京"}},
                      ExtractCase{"Limit", "東京 大阪 京都 ", 2, {"東京", "大阪"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes that are not well-formed UTF-8 continue a word but begin none, and never hide a
// separator or the end of the text.
INSTANTIATE_TEST_SUITE_P(
    IllFormed, ExtractWordsTest,
    ::testing::Values(ExtractCase{"StrayBytesBeginNoWord", "\xff\xfe" "ab ", 12, {"ab"}},
                      ExtractCase{"StrayBytesContinueAWord", "ab\xff\xfe cd ", 12, {"ab\xff\xfe", "cd"}},
                      ExtractCase{"CutSequenceBeforeALetter", "\xe6\x97東京 ", 12, {"東京"}},
                      ExtractCase{"HalfASeparator", "ab\xe3\x80 cd ", 12, {"ab\xe3\x80", "cd"}},
                      ExtractCase{"LeadByteAtTheEnd", "ab\xe3", 12, {}},
                      ExtractCase{"CutKeepsAnIllFormedByte", "abcdefghijklmno\xe6\x97 ", 12, {"abcdefghijklmno\xe6"}},
                      ExtractCase{"EncodedSurrogateIsNoLetter", "\xed\xa0\x80" "ab ", 12, {"ab"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The escapes that keep CP932 codes without a Unicode character of their own (core/cp932.h):
// a two-byte code begins a word like a letter, a stray byte continues one but begins none.
INSTANTIATE_TEST_SUITE_P(
    Cp932Escapes, ExtractWordsTest,
    ::testing::Values(ExtractCase{"EscapedPairBeginsAWord", "\xF3\xBE\xB5\x80髙\xF3\xB8\x9E\x90 ", 12,
                                  {"\xF3\xBE\xB5\x80髙\xF3\xB8\x9E\x90"}},
                      ExtractCase{"EscapedByteBeginsNoWord", "\xF3\xB0\x83\xBD曲 ", 12, {"曲"}},
                      ExtractCase{"EscapedByteContinuesAWord", "ab\xF3\xB0\x83\xBD ", 12, {"ab\xF3\xB0\x83\xBD"}},
                      ExtractCase{"CutBeforeAnEscape", "abcdefghijklm\xF3\xBE\xB5\x80 ", 12, {"abcdefghijklm"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractWordsTest, AnyBytesGiveWordsWithinTheLimits) {
  // Holds whole characters and single bytes of them, so random joins give well-formed, cut and
  // stray sequences alike. For example, \xE3, \x80 and \x81 in a row make up the separator "、".
  const std::string pieces[] = {"a", "Z", " ", "-", "\xC3", "\xA9", "\xE3", "\x80", "\x81", "\xFF", "東", "　", "、", "é"};
  // A fixed seed makes each run produce the same 2000 texts, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int t = 0; t < 2000; ++t) {
    std::string text;
    for (int k = 0; k < 30; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The index comes from the upper half of the seed, since the low bits of such a generator
      // repeat after short periods.
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    WordList list;
    ExtractClosedWords(text, list, 12);
    for (const Word& w : list) {
      // Both bounds count bytes, not characters, which is how a single two-byte letter such as "ж"
      // can be long enough to be a word.
      EXPECT_GE(w.len, kMinKeywordLength);
      EXPECT_LE(w.len, kMaxKeywordLength);
      // Each word has to begin with a character that has a start index, even when broken bytes
      // come right before it in the text.
      EXPECT_GE(FirstCharIndex(w.view()), 0) << text;
      // A word is an unbroken stretch of the text. Bytes may be cut off its end, but none are
      // changed or left out inside.
      EXPECT_NE(text.find(w.view()), std::string::npos);
    }
  }
}

TEST(WordTest, KeyIsTheTextHashAndCuttingKeepsSixteenBytes) {
  Word w = Word::Of("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(w.view(), "abcdefghijklmnop");
  // The key belongs to the cut text, not to the 26 letters passed in: 16 bytes ending in 'p' give
  // 16 * 256 + 112 = 4208.
  EXPECT_EQ(w.key, (16 << 8) | 'p');
  EXPECT_EQ(Word::Of("ab"), Word::Of("ab"));
  // Same length and same last letter, the two values seen in the key above, so equality must not
  // rest on those alone.
  EXPECT_FALSE(Word::Of("ab") == Word::Of("cb"));
}

TEST(WordClassTest, StartCharactersAndSeparators) {
  // The checked values fit consecutive runs: ten digits from 2 to 11, '@' at 12, and 26 letters
  // from 13 to 38. Upper case has no index because callers fold first, and a lone high byte has
  // none because it takes the whole sequence to tell a letter.
  EXPECT_EQ(WordStartIndex('!'), 0);
  EXPECT_EQ(WordStartIndex('0'), 2);
  EXPECT_EQ(WordStartIndex('@'), 12);
  EXPECT_EQ(WordStartIndex('z'), 38);
  EXPECT_EQ(WordStartIndex('A'), -1);
  EXPECT_EQ(WordStartIndex(0xE6), -1);
  for (unsigned char c : std::string("\"'()*+,-./:;<=>?[\\]_` \t")) EXPECT_TRUE(IsWordSeparator(c)) << c;
  // Not being a separator does not mean a character can begin a word: '#' and '%' only continue
  // one.
  for (unsigned char c : std::string("!&@#$%^{|}~aZ9")) EXPECT_FALSE(IsWordSeparator(c)) << c;
}

TEST(WordClassTest, FirstCharacterIndexesAndNonAsciiSeparators) {
  EXPECT_EQ(FirstCharIndex("ab"), WordStartIndex('a'));
  EXPECT_EQ(FirstCharIndex("!x"), 0);
  // Non-ASCII letters and digits share the single index kWideStartIndex, whatever their script,
  // and so does an escaped two-byte CP932 code.
  for (const char* w : {"東京", "éa", "σο", "ａｂ", "１２", "カナ", "\xF3\xBE\xB5\x80"}) EXPECT_EQ(FirstCharIndex(w), kWideStartIndex) << w;
  // The texts that begin no word: empty, upper case, a separator, a symbol, a combining mark,
  // ill-formed or cut sequences, and an escaped stray byte.
  for (const char* w : {"", "Ab", "-a", "♪a", "\u0301a", "\xff\xfe", "\xe6\x97", "　a", "\xF3\xB0\x83\xBD"}) EXPECT_EQ(FirstCharIndex(w), -1) << w;
  // SeparatorLength returns the bytes to step over, which is 3 for these characters. Stepping by 1
  // would leave two stray bytes that could join the next word.
  for (const char* s : {"　", "、", "。", "「", "」", "『", "』", "・"}) EXPECT_EQ(SeparatorLength(s), 3) << s;
  EXPECT_EQ(SeparatorLength(" x"), 1);
  // Zero means that no separator starts here. The long vowel mark belongs to words, and two bytes
  // of a three-byte separator do not count as one.
  for (const char* s : {"", "a", "ー", "〃", "（", "\xe3\x80"}) EXPECT_EQ(SeparatorLength(s), 0) << s;
}

TEST(WordTest, CutsBeforeASequenceThatWouldNotFit) {
  EXPECT_EQ(Word::Of("日本語の歌詞です").view(), "日本語の歌");
  EXPECT_EQ(Word::Of("abcdefghijklmnoé").view(), "abcdefghijklmno");
  EXPECT_EQ(Word::Of("éééééééé").view(), "éééééééé");  // exactly 16 bytes
  // The hash is taken after the cut, so a long word and its already shortened form get the same
  // key and can find each other.
  EXPECT_EQ(Word::Of("日本語の歌詞です").key, TextHash("日本語の歌", false));
}

}  // namespace
}  // namespace velkor
