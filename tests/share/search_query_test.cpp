/*
 * Checks the parser that turns a client's search command into a search structure. The structure is
 * reset, the query string is split into quoted or bare arguments, and these are read clause by
 * clause; the checks then look at the verdict and the resulting fields. Bad numbers and unknown
 * comparison words leave a query valid, while missing arguments and unknown clauses refuse it. The
 * last tests cover the neighbouring steps: the reset before a search, the cap on results and the
 * rewriting of queries that ask for non-audio files.
 */
#include "share/search_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/enums.h"
#include "core/text.h"
#include "share/extensions.h"

namespace velkor {
namespace {

// Parses `query` as a local search would after the per-search reset (default 100 results).
struct Parsed {
  bool valid;
  TSearchStruct q;
};

// The fields come back even when the query is refused, so a test has to look at valid as well. The
// reset must run before parsing because CONTAINS texts append to what is already there.
Parsed Parse(const std::string& query, bool local = true) {
  Parsed p;
  ResetSearch(p.q, 100);
  p.valid = ParseSearchClauses(SplitArgs(query), local, p.q);
  return p;
}

TEST(SearchQueryTest, FilenameClausesCollectFoldedTexts) {
  struct Case {
    const char* query;
    const char* contains;
    const char* excludes;
  };
  // Each text is folded and closed with one blank, and repeated clauses append, so a followed by
  // "B c" gives "a b c ". Folding works letter by letter: the last Σ becomes σ and not the
  // word-final ς, and full-width letters stay full-width.
  const Case cases[] = {
      {"FILENAME CONTAINS \"Beatles Yesterday\"", "beatles yesterday ", ""},
      {"filename contains beatles", "beatles ", ""},
      {"FILENAME CONTAINS \"rock\" FILENAME EXCLUDES \"Live\"", "rock ", "live "},
      {"FILENAME CONTAINS a FILENAME CONTAINS \"B c\"", "a b c ", ""},
      {"FILENAME EXCLUDES x FILENAME EXCLUDES y", "", "x y "},
      // Bytes that are not ASCII pass through unchanged.
      {"FILENAME CONTAINS \"\xe6\x97\xa5\xe6\x9c\xac ABC\"", "\xe6\x97\xa5\xe6\x9c\xac abc ", ""},
      // Every script folds, decomposed letters compose.
      {"FILENAME CONTAINS \"CAFE\u0301 ΣΟΦΟΣ\" FILENAME EXCLUDES ＬＩＶＥ", "café σοφοσ ", "ｌｉｖｅ "},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.query);
    EXPECT_TRUE(p.valid) << c.query;
    EXPECT_EQ(p.q.Contains, c.contains) << c.query;
    EXPECT_EQ(p.q.Excludes, c.excludes) << c.query;
  }
}

TEST(SearchQueryTest, ClausesAsRealClientsSendThem) {
  Parsed p = Parse(
      "MAX_RESULTS 50 FILENAME CONTAINS \"abba\" LINESPEED \"AT LEAST\" 4 BITRATE \"AT LEAST\" \"128\" "
      "FREQ \"EQUAL TO\" \"44100\" SIZE \"AT BEST\" 5000000 DURATION \"AT LEAST\" 60 TYPE audio LOCAL_ONLY "
      "SHOW_SOFTWARE SHOW_QUEUE WMA-FILE WMA_FILE");
  ASSERT_TRUE(p.valid);
  const TSearchStruct& q = p.q;
  EXPECT_EQ(q.MaxResults, 50);
  EXPECT_EQ(q.Contains, "abba ");
  EXPECT_EQ(q.SpeedMode, kCompareLeast);
  EXPECT_EQ(q.SpeedValue, 4);
  EXPECT_EQ(q.BitrateMode, kCompareLeast);
  EXPECT_EQ(q.BitrateValue, 128);
  EXPECT_EQ(q.FreqMode, kCompareEqual);
  EXPECT_EQ(q.FreqValue, 44100);
  EXPECT_EQ(q.SizeMode, kCompareBest);
  EXPECT_EQ(q.SizeValue, 5000000);
  EXPECT_EQ(q.DurationMode, kCompareLeast);
  EXPECT_EQ(q.DurationValue, 60);
  EXPECT_EQ(q.Type, kTypeAudio);
  EXPECT_EQ(q.LocalOnly, 1);
  EXPECT_EQ(q.ShowSoftware, 1);
  EXPECT_EQ(q.ShowQueue, 1);
  // No clause in this query touches AllTypes; ApplyNonAudioPlaceholders can set it after parsing.
  EXPECT_EQ(q.AllTypes, 0);
}

TEST(SearchQueryTest, ValuesThatAreNoNumbersTakeTheClauseDefault) {
  struct Field {
    const char* clause;
    // The getters widen every field to 64 bits, so one table can hold fields of different widths;
    // lambdas without captures convert to this pointer type.
    int64_t (*get)(const TSearchStruct&);
    int64_t expected;
  };
  // An unreadable value falls back to a default that depends on the clause: 100 results, 24
  // kbit/s, 16000 Hz, and 0 for speed, size and duration. A readable 0 is kept for MAX_RESULTS but
  // becomes 24 for BITRATE. The 7000000000 case needs a size field wider than 32 bits.
  const Field cases[] = {
      {"MAX_RESULTS many", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 100},
      {"MAX_RESULTS 0", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 0},
      {"LINESPEED \"AT LEAST\" fast", [](const TSearchStruct& q) -> int64_t { return q.SpeedValue; }, 0},
      {"BITRATE \"AT LEAST\" high", [](const TSearchStruct& q) -> int64_t { return q.BitrateValue; }, 24},
      {"BITRATE \"AT LEAST\" 0", [](const TSearchStruct& q) -> int64_t { return q.BitrateValue; }, 24},
      {"FREQ \"AT LEAST\" cd", [](const TSearchStruct& q) -> int64_t { return q.FreqValue; }, 16000},
      {"SIZE \"AT LEAST\" big", [](const TSearchStruct& q) -> int64_t { return q.SizeValue; }, 0},
      {"FILESIZE \"AT LEAST\" 7000000000", [](const TSearchStruct& q) -> int64_t { return q.SizeValue; },
       7000000000},
      {"DURATION \"AT LEAST\" long", [](const TSearchStruct& q) -> int64_t { return q.DurationValue; }, 0},
      {"TYPE video", [](const TSearchStruct& q) -> int64_t { return q.Type; }, kTypeVideo},
      {"TYPE application/zip", [](const TSearchStruct& q) -> int64_t { return q.Type; }, kTypeApp},
      {"TYPE cd-image", [](const TSearchStruct& q) -> int64_t { return q.Type; }, kTypeCd},
      {"TYPE mp3", [](const TSearchStruct& q) -> int64_t { return q.Type; }, kTypeMp3},
      {"TYPE anything", [](const TSearchStruct& q) -> int64_t { return q.Type; }, kTypeUnknown},
  };
  for (const Field& c : cases) {
    Parsed p = Parse(std::string("FILENAME CONTAINS x ") + c.clause);
    EXPECT_TRUE(p.valid) << c.clause;
    EXPECT_EQ(c.get(p.q), c.expected) << c.clause;
  }
}

TEST(SearchQueryTest, OutOfRangeNumbersSaturateInsteadOfWrapping) {
  struct Field {
    const char* clause;
    int64_t (*get)(const TSearchStruct&);
    int64_t expected;
  };
  // The bounds follow the field: 255 for speed, 65535 for results and bitrate, the signed 32-bit
  // range for frequency and duration. The long run of nines does not fit 64 bits and gives the
  // default 100 instead of the maximum. Negative values differ too: -1 results gives 100, while -3
  // for speed and -128 for bitrate become 0.
  const Field cases[] = {
      // 65 536 would wrap to 0 (one result), 70 000 to 4 464.
      {"MAX_RESULTS 65536", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 65535},
      {"MAX_RESULTS 70000", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 65535},
      {"MAX_RESULTS 99999999999999999999999", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 100},
      {"MAX_RESULTS -1", [](const TSearchStruct& q) -> int64_t { return q.MaxResults; }, 100},
      {"LINESPEED \"AT LEAST\" 300", [](const TSearchStruct& q) -> int64_t { return q.SpeedValue; }, 255},
      {"LINESPEED \"AT LEAST\" -3", [](const TSearchStruct& q) -> int64_t { return q.SpeedValue; }, 0},
      {"BITRATE \"AT LEAST\" 70000", [](const TSearchStruct& q) -> int64_t { return q.BitrateValue; }, 65535},
      {"BITRATE \"AT LEAST\" -128", [](const TSearchStruct& q) -> int64_t { return q.BitrateValue; }, 0},
      {"FREQ \"AT LEAST\" 9999999999", [](const TSearchStruct& q) -> int64_t { return q.FreqValue; }, 2147483647},
      {"DURATION \"AT LEAST\" -9999999999", [](const TSearchStruct& q) -> int64_t { return q.DurationValue; },
       -2147483648LL},
  };
  for (const Field& c : cases) {
    Parsed p = Parse(std::string("FILENAME CONTAINS x ") + c.clause);
    EXPECT_TRUE(p.valid) << c.clause;
    EXPECT_EQ(c.get(p.q), c.expected) << c.clause;
  }
}

TEST(SearchQueryTest, ComparisonWordsGiveModes) {
  struct Case {
    const char* word;
    uint8_t mode;
  };
  // Case does not matter, and EQUAL alone means the same as EQUAL TO. An unknown word such as
  // ABOUT switches the comparison off but leaves the query valid, with the value after it still
  // consumed.
  const Case cases[] = {
      {"\"AT LEAST\"", kCompareLeast}, {"\"at least\"", kCompareLeast}, {"\"EQUAL TO\"", kCompareEqual},
      {"EQUAL", kCompareEqual},        {"\"AT BEST\"", kCompareBest},    {"ABOUT", kCompareNone},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(std::string("FILENAME CONTAINS x BITRATE ") + c.word + " 128");
    ASSERT_TRUE(p.valid) << c.word;
    EXPECT_EQ(p.q.BitrateMode, c.mode) << c.word;
  }
}

TEST(SearchQueryTest, MalformedQueriesAreInvalid) {
  const char* cases[] = {
      "FILENAME",                                    // too few arguments
      "FILENAME CONTAINS",                           // no text
      "FILENAME HAS rock",                           // FILENAME followed by another word
      "FILENAME CONTAINS rock MAX_RESULTS",          // count missing
      "FILENAME CONTAINS rock BITRATE \"AT LEAST\"",  // value missing
      "FILENAME CONTAINS rock TYPE",                 // word missing
      "FILENAME CONTAINS rock SORT name",            // unknown clause
      "FILENAME CONTAINS rock extra",                // a stray word
      "rock",                                        // a bare word
      // Unquoted comparison words: LEAST is read as the value, then 128 is no clause.
      "MAX_RESULTS 10 BITRATE AT LEAST 128 FILENAME CONTAINS rock",
      // An unterminated quote runs to the end of the payload: FILENAME lacks its text.
      "FILENAME \"CONTAINS rock",
  };
  // Only the verdict counts here; the fields of a refused query are not checked.
  for (const char* query : cases) EXPECT_FALSE(Parse(query).valid) << query;
}

TEST(SearchQueryTest, UnterminatedQuoteKeepsTheRestAsOneText) {
  Parsed p = Parse("MAX_RESULTS 5 FILENAME CONTAINS \"rock live");
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.q.MaxResults, 5);
  // The last ten characters are compared, the length of "rock live " with its closing blank.
  EXPECT_EQ(p.q.Contains.substr(p.q.Contains.size() - 10), "rock live ");
}

TEST(SearchQueryTest, EmptyQueryIsValidButSearchesNothing) {
  Parsed p = Parse("");
  // Valid does not mean there is something to search for; a caller has to look at Contains as
  // well.
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.q.Contains, "");
}

TEST(SearchQueryTest, LocalOnlyOnlyForLocalSearchers) {
  // LOCAL and LOCAL_ONLY set the same field.
  EXPECT_EQ(Parse("FILENAME CONTAINS x LOCAL", true).q.LocalOnly, 1);
  Parsed remote = Parse("FILENAME CONTAINS x LOCAL_ONLY MAX_RESULTS 5", false);
  EXPECT_TRUE(remote.valid);
  EXPECT_EQ(remote.q.LocalOnly, 0);
  EXPECT_EQ(remote.q.MaxResults, 5);  // the word was consumed, the clause after it still read
}

TEST(SearchQueryTest, ResetKeepsValuesButClearsModes) {
  TSearchStruct q;
  ResetSearch(q, 100);
  ASSERT_TRUE(ParseSearchClauses(SplitArgs("FILENAME CONTAINS x BITRATE EQUAL 128 LOCAL SHOW_QUEUE TYPE video"),
                                 true, q));
  // The limit passed in is clamped to 16 bits; 70000 cut to that width would become 4464. Modes go
  // back to 0, so a filter from one search cannot narrow the next one on the same structure.
  ResetSearch(q, 70000);
  EXPECT_EQ(q.MaxResults, 65535);
  EXPECT_EQ(q.Contains, "");
  EXPECT_EQ(q.BitrateMode, 0);
  EXPECT_EQ(q.Type, 0);
  EXPECT_EQ(q.LocalOnly, 0);
  EXPECT_EQ(q.ShowQueue, 0);
}

TEST(SearchQueryTest, ResultCapAndNonAudioPlaceholders) {
  TSearchStruct q;
  ResetSearch(q, 100);
  q.MaxResults = 500;
  CapSearchResults(q, 200);
  EXPECT_EQ(q.MaxResults, 200);
  CapSearchResults(q, 0);  // no cap configured
  EXPECT_EQ(q.MaxResults, 200);
  CapSearchResults(q, 300);  // the cap only lowers
  EXPECT_EQ(q.MaxResults, 200);

  // 24 kbit/s and 16000 Hz are the placeholders stored with files that carry no audio values, so
  // asking for exactly both means non-audio files. The comparisons are swapped for AllTypes, and
  // the one on duration goes too, although its 5 is no placeholder.
  Parsed p = Parse("FILENAME CONTAINS x BITRATE EQUAL 24 FREQ EQUAL 16000 DURATION \"AT LEAST\" 5");
  ApplyNonAudioPlaceholders(p.q);
  EXPECT_EQ(p.q.AllTypes, 1);
  EXPECT_EQ(p.q.BitrateMode, 0);
  EXPECT_EQ(p.q.FreqMode, 0);
  EXPECT_EQ(p.q.DurationMode, 0);

  // The frequency says AT LEAST and not EQUAL, so the pair does not match and the query keeps its
  // bitrate filter.
  Parsed other = Parse("FILENAME CONTAINS x BITRATE EQUAL 24 FREQ \"AT LEAST\" 16000");
  ApplyNonAudioPlaceholders(other.q);
  EXPECT_EQ(other.q.AllTypes, 0);
  EXPECT_EQ(other.q.BitrateMode, kCompareEqual);
}

}  // namespace
}  // namespace velkor
