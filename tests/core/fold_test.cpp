/*
 * Checks the text folding used for comparisons and the UTF-8 helpers beside it. Folding lowers
 * case and composes letters with their marks in one result, and folding that result again must
 * change nothing. Ill-formed bytes are copied through and separate the runs around them instead of
 * ending the work. The helpers decode one character, find a cut that does not split a character,
 * and tell letters and digits from other characters.
 */
#include "core/fold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velkor {
namespace {

// Shows the bytes of a text, so a failing case says which bytes differ.
std::string Hex(const std::string& s) {
  // Composed and decomposed letters look alike when printed, so the comparisons below go through
  // hex.
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

// One row: a label for the failure message, the input, and the expected result.
struct FoldCase {
  const char* what;
  std::string text;
  std::string folded;
};

TEST(FoldTextTest, FoldsCaseAndComposesForEveryScript) {
  const FoldCase cases[] = {
      {"ASCII", "Beatles - YESTERDAY 1965.MP3", "beatles - yesterday 1965.mp3"},
      {"accented upper", "CAFÉ ÀÉÎÕÜ ÇÑ", "café àéîõü çñ"},
      {"accented lower stays", "café crème", "café crème"},
      {"decomposed upper", "CAFE\u0301", "café"},
      {"decomposed lower", "cafe\u0301", "café"},
      {"marks put in canonical order", "a\u0323\u0302", "ậ"},
      {"marks out of order", "a\u0302\u0323", "ậ"},
      {"Greek", "ΣΊΣΥΦΟΣ Ωμέγα", "σίσυφοσ ωμέγα"},
      {"Greek final sigma", "σοφος", "σοφοσ"},
      {"Greek with iota subscript", "ᾼ ᾈ", "ᾳ ᾀ"},
      {"Cyrillic", "МОСКВА Ёж", "москва ёж"},
      {"full-width Latin keeps its width", "ＡＢＣ ａｂｃ １２３", "ａｂｃ ａｂｃ １２３"},
      {"half-width kana stay", "ｶﾀｶﾅ", "ｶﾀｶﾅ"},
      {"kana and kanji stay", "東京 夜明けの歌 カタカナ", "東京 夜明けの歌 カタカナ"},
      {"decomposed kana composes", "カ\u3099キ\u3099", "ガギ"},
      {"Hangul jamo compose", "\u1100\u1161\u11A8", "각"},
      {"title case digraph", "ǅ ǈ", "ǆ ǉ"},
      {"sharp s: simple folding only", "Straße ẞ", "straße ß"},
      {"dotted capital I has no simple folding", "İstanbul", "İstanbul"},
      {"Kelvin sign and angstrom", "\u212A \u212B", "k å"},
      {"fold that grows", "Ⱥ", "ⱥ"},
      {"NUL kept", std::string("A\0É", 4), std::string("a\0é", 4)},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(Hex(FoldText(c.text)), Hex(c.folded)) << c.what;
    EXPECT_EQ(FoldText(c.folded), c.folded) << c.what << ": folding again changes nothing";
  }
}

TEST(FoldTextTest, IllFormedBytesStayAndNeverStopTheFolding) {
  const FoldCase cases[] = {
      {"stray bytes", "AB\xFF\xFE", "ab\xFF\xFE"},
      {"cut sequence at the end", "ÉA\xC3", "éa\xC3"},
      {"runs around a bad byte", "É\xFFÉ", "é\xFFé"},
      {"a mark after a bad byte stays apart", "E\xFF\u0301", "e\xFF\u0301"},
      {"lone continuation bytes", "\x80\x81 É", "\x80\x81 é"},
      {"overlong slash", "\xC0\xAF" "X", "\xC0\xAF" "x"},
      {"encoded surrogate", "\xED\xA0\x80" "Ä", "\xED\xA0\x80" "ä"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80" "Ö", "\xF4\x90\x80\x80" "ö"},
      {"lead without its bytes", "\xE6\x97" "ÄB", "\xE6\x97" "äb"},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(Hex(FoldText(c.text)), Hex(c.folded)) << c.what;
}

TEST(FoldTextTest, AnyBytesFoldToAFixedPoint) {
  // Random bytes, weighted towards UTF-8 lead and continuation bytes and letters.
  std::mt19937 rng(20261221);
  // Many pieces are parts of characters that chance may join: C3 and 89 make É, CC and 81 make the
  // acute accent, and E3, 82 and 99 the voicing mark. Other orders leave them ill-formed, so both
  // paths are mixed in one text.
  const std::string pieces[] = {"A", "z", " ", ".", "\xC3", "\x89", "\xCC", "\x81", "\xE3", "\x82", "\xAB",
                                "\x99", "\xF0", "\x9F", "\xFF", "É", "Σ", "ﾞ", "\u0345", "\u212A"};
  for (int t = 0; t < 3000; ++t) {
    std::string text;
    // From 0 to 11 pieces, so empty texts occur too.
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += pieces[rng() % std::size(pieces)];
    const std::string once = FoldText(text);
    EXPECT_EQ(FoldText(once), once) << Hex(text);
  }
}

TEST(FoldTextTest, LongTextsFoldWhole) {
  // Six hundred Greek letters in one piece, then the same again in short pieces.
  std::string text, folded;
  // Adds 600 two-byte letters without a break, so text lost or split at an internal buffer limit
  // would show.
  for (int i = 0; i < 300; ++i) {
    text += "ΣΆ";
    folded += "σά";
  }
  for (int i = 0; i < 300; ++i) {
    text += " E\u0301 東";
    folded += " é 東";
  }
  EXPECT_EQ(FoldText(text), folded);
  EXPECT_EQ(FoldText(std::string(9000, 'Q')), std::string(9000, 'q'));
}

TEST(FoldTextTest, AppendsAfterWhatIsThere) {
  // The capitals show that what was already in the string is not folded again, and appending an
  // empty text adds nothing.
  std::string out = "KEEP ";
  AppendFolded("ÉTÉ", out);
  AppendFolded("", out);
  AppendFolded(" ABC", out);
  EXPECT_EQ(out, "KEEP été abc");
}

TEST(Utf8Test, DecodesOnlyWellFormedSequences) {
  struct Case {
    std::string text;
    int length;
    char32_t cp;
  };
  // The length is the number of bytes used, and 0 means empty or ill-formed: overlong forms,
  // surrogates, values beyond U+10FFFF and cut sequences. The literal in the last row is split
  // because "\xC3A" would be read as a single, too large escape.
  const Case cases[] = {
      {"a", 1, U'a'},        {"é", 2, U'é'},          {"東x", 3, U'東'},       {"\U0001F600", 4, U'\U0001F600'},
      {"", 0, 0},            {"\x80", 0, 0},          {"\xC1\xBF", 0, 0},      {"\xE0\x9F\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0}, {"\xF4\x90\x80\x80", 0, 0}, {"\xF5\x80\x80\x80", 0, 0}, {"\xE6\x97", 0, 0},
      {"\xC3" "A", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.text, cp), c.length) << Hex(c.text);
    // The code point is compared only after a success; on a length of 0 the test expects nothing
    // of it.
    if (c.length > 0) {
      EXPECT_EQ(cp, c.cp) << Hex(c.text);
    }
  }
}

TEST(Utf8Test, CutsNeverSplitAWellFormedSequence) {
  struct Case {
    std::string text;
    size_t max;
    size_t cut;
  };
  const Case cases[] = {
      {"abc", 16, 3},
      {"abcdefghijklmnopq", 16, 16},
      {"abcdefghijklmnoé", 16, 15},            // é would need bytes 15 and 16
      {"abcdefghijklmnopé", 16, 16},           // é starts at the cut
      {"日本語の歌詞です", 16, 15},             // five characters of three bytes
      {"abcdefghijklm\U0001F600", 16, 13},     // a four-byte character back off whole
      {"abcdefghijklmno\xE6\x97" "x", 16, 16},  // an ill-formed lead is one byte of its own
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", 16, 16},
  };
  // The cut is the smaller of size and limit, moved back when it would fall inside a character: 13
  // letters and a four-byte character make 17 bytes, so the cut is 13. Ill-formed bytes do not
  // move it. In the last row a search back for a lead byte would otherwise run to 0 and lose the
  // whole text.
  for (const Case& c : cases) EXPECT_EQ(Utf8CutPoint(c.text, c.max), c.cut) << c.text;
}

TEST(Utf8Test, LettersAndDigitsOfEveryScript) {
  // The long-vowel mark, full-width forms and the title-case digraph count as letters or digits
  // too.
  for (char32_t cp : {U'a', U'Z', U'7', U'é', U'Σ', U'ж', U'あ', U'カ', U'ー', U'東', U'Ａ', U'１', U'각', U'ǅ'})
    EXPECT_TRUE(IsLetterOrDigit(cp)) << static_cast<uint32_t>(cp);
  // A combining mark alone is no letter. A decomposed "é" would thus break a word after the "e",
  // unless the text is folded first and the two become one character.
  for (char32_t cp : {U' ', U'-', U'\u0301', U'\u3000', U'、', U'「', U'・', U'♪', U'€', U'\U0001F600', U'\uFFFF'})
    EXPECT_FALSE(IsLetterOrDigit(cp)) << static_cast<uint32_t>(cp);
}

}  // namespace
}  // namespace velkor
