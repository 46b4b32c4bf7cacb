// The generated files, share packets, queries and nicknames of velkor-load.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../tools/load/proto.h"
#include "../../tools/load/workload.h"

namespace velkor::load {
namespace {

// These tests pin down the synthetic load data: the vocabulary, the files built from it, the
// packets that share them, the queries drawn from it and the nicknames. Data runs one way: a
// seeded vocabulary and a Zipf sampler over its ranks feed MakeFiles and MakeQueryWords, and the
// packet builders turn the files into payloads. The payloads are split again with SplitArgs and
// compared field by field with the files they came from. Fixed seeds make each run draw the same
// values, so the statistical bounds can't fail by chance from one run to the next.
class LoadWorkloadTest : public ::testing::Test {
 protected:
  Vocabulary vocab{2000, 1};
  // Must stay declared after vocab: members are built in declaration order, and this initializer
  // calls vocab.size().
  ZipfSampler zipf{vocab.size(), 1.0};
};

// The set insert fails on a repeated word, so a duplicate anywhere in the 2000 is reported by
// name.
TEST_F(LoadWorkloadTest, VocabularyWordsAreDistinctSearchableWords) {
  std::set<std::string> seen;
  for (size_t i = 0; i < vocab.size(); ++i) {
    const std::string& w = vocab.Word(i);
    EXPECT_TRUE(seen.insert(w).second) << w;
    EXPECT_GE(w.size(), 2u);
    EXPECT_LE(w.size(), 16u);
    for (char c : w) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
    // Words that name a file type would turn a query into a type filter.
    for (const char* ext : {"midi", "vivo", "mp3", "avi", "wav", "jpg", "zip", "iso", "txt"}) EXPECT_NE(w, ext);
  }
  // The same seed gives the same words.
  EXPECT_EQ(Vocabulary(2000, 1).Word(1234), vocab.Word(1234));
}

TEST(LoadKanaWorkload, WordsAreKatakanaAndFilesLieUnderAJapaneseFolder) {
  const Vocabulary kana(2000, 1, true);
  std::set<std::string> seen;
  for (size_t i = 0; i < kana.size(); ++i) {
    const std::string& w = kana.Word(i);
    EXPECT_TRUE(seen.insert(w).second) << w;
    // Two to four katakana of three bytes: searchable words of at most 16 bytes.
    EXPECT_TRUE(w.size() == 6 || w.size() == 9 || w.size() == 12) << w;
    // Checks the first two bytes of each three-byte UTF-8 character. For example, カ (U+30AB) is E3
    // 82 AB and ド (U+30C9) is E3 83 89, so both lead pairs have to be allowed.
    for (size_t k = 0; k < w.size(); k += 3) EXPECT_EQ(w.substr(k, 2) == "\xE3\x82" || w.substr(k, 2) == "\xE3\x83", true) << w;
  }
  const ZipfSampler zipf(kana.size(), 1.0);
  const std::vector<FileSpec> files = MakeFiles(kana, zipf, 1, 0, 10);
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(files[0].dir.rfind("C:\\音楽\\", 0), 0u) << files[0].dir;
  // The ASCII vocabulary is the one it always was.
  EXPECT_EQ(Vocabulary(2000, 1, false).Word(1234), Vocabulary(2000, 1).Word(1234));
}

TEST_F(LoadWorkloadTest, ZipfMakesLowRanksCommonAndKeepsTheTail) {
  std::mt19937_64 rng(7);
  std::map<size_t, int> hits;
  for (int i = 0; i < 20000; ++i) ++hits[zipf.Sample(rng)];
  // With exponent 1 over 2000 words, rank 0 draws about 12% and rank 99 about 0.12%.
  EXPECT_GT(hits[0], 1500);
  // Rank 0 should come up about 2400 times in 20000 and rank 99 about 24 times, a ratio near 100,
  // so a factor of 20 leaves wide room. The max keeps the bound at 20 or more even if rank 99 was
  // never drawn.
  EXPECT_GT(hits[0], 20 * std::max(hits[99], 1));
  size_t above_1000 = 0;
  for (const auto& [rank, n] : hits) {
    EXPECT_LT(rank, vocab.size());
    if (rank >= 1000) above_1000 += static_cast<size_t>(n);
  }
  // Ranks 1000 to 1999 together hold about 8% of the weight, some 1700 draws, so zero would mean
  // the tail is cut off.
  EXPECT_GT(above_1000, 0u) << "rare words never drawn";
}

TEST_F(LoadWorkloadTest, FilesPassTheDefaultShareRules) {
  const auto files = MakeFiles(vocab, zipf, 1, 42, 100);
  ASSERT_EQ(files.size(), 100u);
  std::set<std::string> paths;
  for (const auto& f : files) {
    const std::string path = f.Path();
    SCOPED_TRACE(path);
    EXPECT_TRUE(paths.insert(path).second);
    EXPECT_GE(path.size(), 8u);
    EXPECT_EQ(path.substr(path.size() - 4), ".mp3");
    EXPECT_EQ(path.find('"'), std::string::npos);
    EXPECT_EQ(f.dir.back(), '\\');
    EXPECT_GE(f.size, 1048576u);
    EXPECT_EQ(f.bitrate, 128);
    EXPECT_EQ(f.frequency, 44100);
    EXPECT_GE(f.duration, 10);
    // An MD5 digest has 16 bytes, hence 32 hex digits, and the next check admits lowercase ones
    // only.
    EXPECT_EQ(f.md5.size(), 32u);
    EXPECT_EQ(f.md5.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Another client shares other files; the same client the same ones.
  EXPECT_NE(MakeFiles(vocab, zipf, 1, 43, 1)[0].Path(), files[0].Path());
  // Asks for one file where the first call asked for 100, so it also shows that the count doesn't
  // change which file comes first.
  EXPECT_EQ(MakeFiles(vocab, zipf, 1, 42, 1)[0].Path(), files[0].Path());
}

TEST_F(LoadWorkloadTest, Share100PacketsCarryPathAndFiveFields) {
  const auto files = MakeFiles(vocab, zipf, 1, 3, 4);
  const auto payloads = SharePackets100(files);
  ASSERT_EQ(payloads.size(), 4u);
  for (size_t i = 0; i < payloads.size(); ++i) {
    const auto args = SplitArgs(payloads[i]);
    // The path and five fields make six arguments. The assertion stops the test before the
    // indexing below could run past a shorter list.
    ASSERT_EQ(args.size(), 6u) << payloads[i];
    EXPECT_EQ(args[0], files[i].Path());
    EXPECT_EQ(args[2], std::to_string(files[i].size));
    EXPECT_EQ(args[3], "128");
  }
}

TEST_F(LoadWorkloadTest, Share870PacketsGroupFoldersAndFitTheLimit) {
  const auto files = MakeFiles(vocab, zipf, 1, 9, 250);
  // The smaller limit forces folders to be split over several packets, and each packet must then
  // name its folder again.
  for (size_t limit : {kMaxClientPayload, size_t{600}}) {
    SCOPED_TRACE(limit);
    const auto payloads = SharePackets870(files, limit);
    size_t seen = 0;
    for (const auto& p : payloads) {
      EXPECT_LE(p.size(), limit);
      const auto args = SplitArgs(p);
      ASSERT_GE(args.size(), 7u);
      // A payload is one folder followed by six arguments per file, so two files give 13 arguments
      // and (13 - 1) % 6 is 0.
      ASSERT_EQ((args.size() - 1) % 6, 0u) << p;
      const std::string dir(args[0]);
      // The counter runs on across packets, which ties every entry to the file at the same
      // position: a lost, repeated or reordered file shows up as a mismatch.
      for (size_t k = 1; k < args.size(); k += 6, ++seen) {
        ASSERT_LT(seen, files.size());
        EXPECT_EQ(dir, files[seen].dir);
        EXPECT_EQ(std::string(args[k]), files[seen].name);
        EXPECT_EQ(std::string(args[k + 2]), std::to_string(files[seen].size));
      }
    }
    EXPECT_EQ(seen, files.size());
  }
  // One folder of ten files fits a packet.
  EXPECT_EQ(SharePackets870(MakeFiles(vocab, zipf, 1, 9, kFilesPerFolder)).size(), 1u);
}

TEST_F(LoadWorkloadTest, QueriesHaveDistinctWordsInTheAskedRange) {
  std::mt19937_64 rng(3);
  std::map<size_t, int> sizes;
  for (int i = 0; i < 300; ++i) {
    const auto words = MakeQueryWords(vocab, zipf, rng, 1, 3);
    ASSERT_GE(words.size(), 1u);
    ASSERT_LE(words.size(), 3u);
    ++sizes[words.size()];
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size());
  }
  // Three different sizes in 300 draws show that both ends of the range, 1 and 3, are really
  // reached.
  EXPECT_EQ(sizes.size(), 3u);
  EXPECT_EQ(SearchPayload({"kado", "rimo"}, 100), "FILENAME CONTAINS \"kado rimo\" MAX_RESULTS 100");
}

// Matching ignores case and works on whole words: spaces, underscores, hyphens and path separators
// split them, so "kado" is found in "Kado Rimo" but not in "kadori". The same holds for katakana,
// where カド is only the start of カドリモ.
TEST(LoadResults, PathMustHoldEveryQueryWordAsAWord) {
  EXPECT_TRUE(PathHasWords("C:\\Music\\Kado Rimo\\01 sela.mp3", {"kado", "sela"}));
  EXPECT_TRUE(PathHasWords("/x/kado_rimo-sela.mp3", {"rimo"}));
  EXPECT_FALSE(PathHasWords("C:\\Music\\kadori\\01 sela.mp3", {"kado"}));
  EXPECT_FALSE(PathHasWords("", {"kado"}));
  EXPECT_TRUE(PathHasWords("C:\\音楽\\カドリモ セラ\\01 ソバ.mp3", {"カドリモ", "ソバ"}));
  EXPECT_FALSE(PathHasWords("C:\\音楽\\カドリモ セラ\\01 ソバ.mp3", {"カド"}));
}

TEST(LoadNicknames, PrefixesMakeValidDistinctNicknames) {
  const std::string a = AutoNickPrefix(1), b = AutoNickPrefix(2);
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    EXPECT_TRUE(IsValidNickPrefix(p, 1000000)) << p;
    // With a million clients numbered from 0, 999999 is the highest number and gives the longest
    // nickname.
    const std::string nick = Nickname(p, 999999);
    EXPECT_LE(nick.size(), kMaxNickLength);
    for (char c : nick) EXPECT_TRUE(IsNickChar(c)) << nick;
  }
  EXPECT_FALSE(IsValidNickPrefix("", 10));
  EXPECT_FALSE(IsValidNickPrefix("a b", 10));
  EXPECT_FALSE(IsValidNickPrefix("x|y", 10));
  // Validity depends on the digits of the last client number: 100 clients end at 99, 101 clients
  // end at 100, and that one extra digit makes the nickname too long.
  EXPECT_TRUE(IsValidNickPrefix("abcdefghijklmnopq", 100));   // 17 + 2 digits
  EXPECT_FALSE(IsValidNickPrefix("abcdefghijklmnopq", 101));  // 17 + 3 digits
}

}  // namespace
}  // namespace velkor::load
