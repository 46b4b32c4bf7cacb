#include "share/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

std::vector<std::string> Texts(const WordList& list) {
  std::vector<std::string> out;
  for (const Word& w : list) out.emplace_back(w.view());
  return out;
}

class KeywordIndexTest : public ::testing::Test {
 protected:
  KeywordIndexTest()
      : index(ShareIndexHooks{[this] { ++yields; }, [this](const std::string& t) { errors.push_back(t); }}) {}

  std::vector<std::string> Keywords(std::string_view path) {
    WordList list;
    index.ExtractShareKeywords(path, list);
    return Texts(list);
  }

  // A bare record entered under `path`; 0 when refused.
  ShareHandle Index(std::string_view path, int category = 11) {
    ShareHandle s = index.NewShare();
    index.Share(s).Owner = 1;
    if (index.IndexShare(path, category, s)) return s;
    index.ReleaseShare(s);
    return kNullHandle;
  }

  void Unindex(ShareHandle s) {
    index.UnindexShare(s);
    index.ReleaseShare(s);
  }

  const ShareIndex::KeywordRecord* Record(int category, std::string_view word) {
    KeywordHandle k = index.LookupKeyword(category, word);
    return k == kNullHandle ? nullptr : &index.Keyword(k);
  }

  // Walks both block lists and checks the structural invariants of one record.
  int CheckBlocks(KeywordHandle k) {
    const auto& r = index.Keyword(k);
    int stored = 0, free_slots = 0;
    for (BlockHandle b = r.complete; b != kNullHandle; b = index.Block(b).Next) {
      EXPECT_EQ(index.Block(b).Used, 13);
      stored += 13;
    }
    for (BlockHandle b = r.incomplete; b != kNullHandle; b = index.Block(b).Next) {
      int used = 0;
      for (ShareHandle s : index.Block(b).slots) used += s != kNullHandle;
      EXPECT_EQ(used, index.Block(b).Used);
      EXPECT_GT(used, 0);
      EXPECT_LT(used, 13);
      stored += used;
      free_slots += 13 - used;
    }
    EXPECT_EQ(stored, r.count);
    EXPECT_EQ(free_slots, r.available);
    return stored;
  }

  int yields = 0;
  std::vector<std::string> errors;
  ShareIndex index;
};

TEST_F(KeywordIndexTest, ExtractsExtensionNameAndParentDirectoryInOrder) {
  EXPECT_EQ(Keywords("C:\\Music\\Beatles\\Yesterday.MP3"), (std::vector<std::string>{"mp3", "yesterday", "beatles"}));
  EXPECT_EQ(Keywords("/home/me/Pop Hits/Some Song (Remix).ogg"),
            (std::vector<std::string>{"ogg", "some", "song", "remix", "pop", "hits"}));
  // A word of the name that also is in the directory is carried once.
  EXPECT_EQ(Keywords("C:\\Beatles\\Beatles - Help.mp3"), (std::vector<std::string>{"mp3", "beatles", "help"}));
  // No dot among the last five characters: no extension.
  EXPECT_EQ(Keywords("C:\\docs\\readme_first"), (std::vector<std::string>{"readme", "first", "docs"}));
  // The extension is at most four characters after the dot.
  EXPECT_EQ(Keywords("C:\\x\\clip.mpeg"), (std::vector<std::string>{"mpeg", "clip"}));
}

TEST_F(KeywordIndexTest, PathsWithoutANameWordGiveNoKeywords) {
  EXPECT_TRUE(Keywords("c:\\a\\x.mp3").empty());   // one-letter name
  EXPECT_TRUE(Keywords("song.mp3").empty());       // no separator: the name is empty
  EXPECT_TRUE(Keywords("C:\\♪ ♫.mp3").empty());  // symbols begin no word
  EXPECT_TRUE(Keywords("a.mp").empty());           // four bytes or less
}

TEST_F(KeywordIndexTest, NamesInAnyScriptAndCaseGiveFoldedKeywords) {
  EXPECT_EQ(Keywords("C:\\音楽\\東京 夜明けの歌.mp3"), (std::vector<std::string>{"mp3", "東京", "夜明けの歌", "音楽"}));
  EXPECT_EQ(Keywords("C:\\日本\\日本語の歌詞です.mp3"), (std::vector<std::string>{"mp3", "日本語の歌", "日本"}));
  EXPECT_EQ(Keywords("C:\\Musique\\CAFÉ Crème.MP3"), (std::vector<std::string>{"mp3", "café", "crème", "musique"}));
  // A decomposed É from some clients gives the same keyword as the composed one.
  EXPECT_EQ(Keywords("C:\\Musique\\CAFE\u0301.mp3"), (std::vector<std::string>{"mp3", "café", "musique"}));
  EXPECT_EQ(Keywords("C:\\ΜΟΥΣΙΚΗ\\Ωμέγα.mp3"), (std::vector<std::string>{"mp3", "ωμέγα", "μουσικη"}));
  // Full-width letters fold to full-width lower case, not to ASCII.
  EXPECT_EQ(Keywords("C:\\x\\ＡＢＣ.mp3"), (std::vector<std::string>{"mp3", "ａｂｃ"}));
  // The cut keeps whole characters, also after an ASCII start.
  EXPECT_EQ(Keywords("C:\\x\\abcdefghijklmnoé.mp3"), (std::vector<std::string>{"mp3", "abcdefghijklmno"}));
}

TEST_F(KeywordIndexTest, FoldingThatShortensThePathStillFindsItsParts) {
  // Each Kelvin sign (three bytes) folds to "k": the folded path is shorter than five bytes.
  EXPECT_TRUE(Keywords("\u212A\u212A").empty());
  EXPECT_EQ(Keywords("\\\u212A\u212A.\u212A"), (std::vector<std::string>{"kk"}));
}

TEST_F(KeywordIndexTest, NeverMoreThanTwelveKeywords) {
  auto words = Keywords("C:\\d1 d2 d3 d4 d5\\aa bb cc dd ee ff gg hh ii jj kk ll mm.mp3");
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(words.front(), "mp3");
  EXPECT_EQ(words.back(), "kk");  // the extension took one of the twelve
  words = Keywords("C:\\dirone dirtwo dirthree\\aa bb cc dd ee ff gg.mp3");
  EXPECT_EQ(words, (std::vector<std::string>{"mp3", "aa", "bb", "cc", "dd", "ee", "ff", "gg", "dirone", "dirtwo",
                                             "dirthree"}));
}

TEST_F(KeywordIndexTest, IgnoredDirectoriesGiveNoKeywords) {
  index.ignored_dirs().Add("Beatles");
  index.ignored_dirs().Add("MÚSICA");
  index.ignored_dirs().Add("音楽");
  EXPECT_EQ(Keywords("C:\\Music\\Beatles\\Yesterday.MP3"), (std::vector<std::string>{"mp3", "yesterday"}));
  EXPECT_EQ(Keywords("C:\\Music\\Stones\\Angie.MP3"), (std::vector<std::string>{"mp3", "angie", "stones"}));
  EXPECT_EQ(Keywords("C:\\x\\mu\u0301sica\\Angie.MP3"), (std::vector<std::string>{"mp3", "angie"}));
  EXPECT_EQ(Keywords("C:\\音楽\\東京.mp3"), (std::vector<std::string>{"mp3", "東京"}));
}

TEST_F(KeywordIndexTest, BlockedPatternRefusesTheShare) {
  index.block_list().LoadBlockList("/nonexistent/block");
  ASSERT_TRUE(index.block_list().AddBlockPattern({"rizodi", "zovovudiru"}));
  EXPECT_EQ(Index("C:\\mp3\\Rizodi Zovovudiru - Ironic.mp3"), kNullHandle);
  EXPECT_NE(Index("C:\\mp3\\Alanis - Ironic.mp3"), kNullHandle);
  EXPECT_EQ(index.LookupKeyword(11, "rizodi"), kNullHandle);
}

TEST_F(KeywordIndexTest, IndexedShareIsFoundUnderEachKeywordOfItsCategory) {
  ShareHandle s = Index("C:\\Music\\Beatles\\Yesterday.MP3", 11);
  ASSERT_NE(s, kNullHandle);
  const TShare& share = index.Share(s);
  EXPECT_EQ(share.KeywordCount, 3);
  EXPECT_EQ(share.Category, 11);
  for (const char* w : {"mp3", "yesterday", "beatles"}) {
    const auto* r = Record(11, w);
    ASSERT_NE(r, nullptr) << w;
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(r->total, 1);
    EXPECT_EQ(r->available, 12);
    EXPECT_EQ(r->Category, 11);
    EXPECT_EQ(Record(12, w), nullptr);  // another category does not see it
  }
  int bucket = ShareIndex::BucketOf(11, "beatles");
  EXPECT_EQ(index.GetBucket(bucket).count, 1);
  EXPECT_EQ(index.FindKeyword(bucket, "beatles"), index.LookupKeyword(11, "beatles"));
  EXPECT_EQ(index.LookupKeyword(11, "Beatles"), kNullHandle);  // no word starts upper-case
}

TEST_F(KeywordIndexTest, RemovingTheLastShareDeletesTheKeywordRecord) {
  ShareHandle a = Index("C:\\x\\Yesterday.mp3");
  ShareHandle b = Index("C:\\y\\Yesterday Live.mp3");
  int bucket = ShareIndex::BucketOf(11, "yesterday");
  Unindex(a);
  ASSERT_NE(Record(11, "yesterday"), nullptr);
  EXPECT_EQ(Record(11, "yesterday")->count, 1);
  Unindex(b);
  EXPECT_EQ(Record(11, "yesterday"), nullptr);
  EXPECT_EQ(index.FindKeyword(bucket, "yesterday"), kNullHandle);
  EXPECT_EQ(index.GetBucket(bucket).count, 0);
  EXPECT_EQ(index.KeywordsInUse(), 0u);
  EXPECT_EQ(index.BlocksInUse(), 0u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(KeywordIndexTest, BlocksMoveBetweenCompleteAndIncompleteAsSlotsFillAndEmpty) {
  std::vector<ShareHandle> shares;
  for (int i = 0; i < 30; ++i) shares.push_back(Index("C:\\x\\common " + std::to_string(i) + ".mp3"));
  KeywordHandle k = index.LookupKeyword(11, "common");
  EXPECT_EQ(CheckBlocks(k), 30);
  EXPECT_EQ(index.Keyword(k).available, 9);  // two full blocks and one with 4 used
  // Taking one out of a full block moves that block to the front of `incomplete`, and the
  // next share fills that freed slot first.
  BlockHandle full = index.Keywords(index.Share(shares[0]))[1].block;
  ASSERT_EQ(index.Block(full).Used, 13);
  Unindex(shares[0]);
  EXPECT_EQ(index.Keyword(k).incomplete, full);
  CheckBlocks(k);
  ShareHandle again = Index("C:\\x\\common again.mp3");
  EXPECT_EQ(index.Keywords(index.Share(again))[1].block, full);
  EXPECT_EQ(index.Block(full).Used, 13);
  CheckBlocks(k);
  shares[0] = again;
  for (size_t i = 0; i < shares.size(); i += 2) Unindex(shares[i]);
  CheckBlocks(k);
  for (size_t i = 1; i < shares.size(); i += 2) Unindex(shares[i]);
  EXPECT_EQ(index.KeywordsInUse(), 0u);
  EXPECT_EQ(index.BlocksInUse(), 0u);
}

TEST_F(KeywordIndexTest, TheCapCountsSharesItDoesNotStore) {
  std::vector<ShareHandle> shares;
  for (int i = 0; i < ShareIndex::KeywordCap; ++i) shares.push_back(Index("C:\\x\\capped " + std::to_string(i) + ".mp3"));
  KeywordHandle k = index.LookupKeyword(11, "capped");
  // 8000 is not a multiple of 13: the last block still has free slots, which are used.
  while (index.Keyword(k).available > 0) shares.push_back(Index("C:\\x\\capped f" + std::to_string(shares.size()) + ".mp3"));
  const int32_t stored = index.Keyword(k).count;
  EXPECT_GE(stored, ShareIndex::KeywordCap);
  ShareHandle over = Index("C:\\x\\capped over.mp3");
  ASSERT_NE(over, kNullHandle);
  EXPECT_EQ(index.Keywords(index.Share(over))[1].block, kNullHandle);
  EXPECT_EQ(index.Keyword(k).count, stored);
  EXPECT_EQ(index.Keyword(k).total, stored + 1);
  // When a stored share goes, a slot frees and the next share is stored again.
  Unindex(shares[5]);
  ShareHandle next = Index("C:\\x\\capped next.mp3");
  EXPECT_NE(index.Keywords(index.Share(next))[1].block, kNullHandle);
  EXPECT_EQ(index.Keyword(k).count, stored);
  // The counted-only share leaves without touching the blocks.
  Unindex(over);
  EXPECT_EQ(index.Keyword(k).total, stored);
  CheckBlocks(k);
  EXPECT_TRUE(errors.empty());
}

TEST_F(KeywordIndexTest, BucketListsAndTheLookupTableAgreeUnderChurn) {
  // Many keywords of one bucket (category 11, first letter k, length 5), added and removed
  // in a scrambled order.
  std::vector<std::string> words;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; b += 5) words.push_back(std::string("k") + a + b + "zz");
  std::vector<ShareHandle> shares;
  for (const std::string& w : words) shares.push_back(Index("C:\\x\\" + w + ".mp3"));
  const int bucket = ShareIndex::BucketOf(11, "kaazz");
  EXPECT_EQ(index.GetBucket(bucket).count, static_cast<int32_t>(words.size()));
  for (size_t step = 0; step < words.size(); ++step) {
    size_t i = (step * 37) % words.size();
    Unindex(shares[i]);
    EXPECT_EQ(index.LookupKeyword(11, words[i]), kNullHandle);
    for (size_t j = 0; j < words.size(); ++j) {
      bool gone = false;
      for (size_t s = 0; s <= step; ++s) gone |= (s * 37) % words.size() == j;
      KeywordHandle k = index.LookupKeyword(11, words[j]);
      ASSERT_EQ(k, index.FindKeyword(bucket, words[j])) << words[j];
      ASSERT_EQ(k == kNullHandle, gone) << words[j];
    }
    EXPECT_EQ(index.GetBucket(bucket).count, static_cast<int32_t>(words.size() - step - 1));
  }
}

TEST_F(KeywordIndexTest, BadCategoriesAndWordsAreRefused) {
  EXPECT_EQ(Index("C:\\x\\Yesterday.mp3", 30), kNullHandle);
  EXPECT_EQ(Index("C:\\x\\Yesterday.mp3", -1), kNullHandle);
  EXPECT_EQ(index.LookupKeyword(40, "yesterday"), kNullHandle);
  EXPECT_EQ(index.LookupKeyword(11, ""), kNullHandle);
  EXPECT_EQ(index.LookupKeyword(11, "abcdefghijklmnopq"), kNullHandle);
  // The non-ASCII first character has the last index, after the 39 ASCII ones.
  EXPECT_EQ(ShareIndex::BucketOf(29, "éééééééé"), ShareIndex::kBucketCount - 1);
  EXPECT_EQ(ShareIndex::BucketOf(29, "z234567890123456"), ShareIndex::kBucketCount - 1 - ShareIndex::kLengths);
  EXPECT_EQ(ShareIndex::BucketOf(0, "東京"), kWideStartIndex * ShareIndex::kLengths + 4);
  for (const char* bad : {"Ab", "♪a", "\xff\xfe", "\u0301a", "\xe6\x97"}) EXPECT_EQ(ShareIndex::BucketOf(0, bad), -1) << bad;
  EXPECT_EQ(index.SharesInUse(), 0u);
}

TEST_F(KeywordIndexTest, HostilePathsNeverCorruptTheIndex) {
  const std::vector<std::string> paths = {
      "",
      "a",
      std::string(8000, 'a'),
      std::string(8000, '\\'),
      "\\\\\\\\\\\\",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\\\xe6\x97\xa5\xe6\x9c\xac.mp3",
      "C:\\\"quoted\" dir\\\"song\".mp3",
      "|||",
      "|||a|b|c",
      "C:\\" + std::string(3000, 'x') + "\\" + std::string(4000, 'y') + ".mp3",
      "C:\\dir\\" + std::string(7990, 'w') + " end.mp3",
      std::string("C:\\nul\0in\\name\0x.mp3", 20),
      "....mp3",
      ":::::song:::",
  };
  std::vector<ShareHandle> held;
  for (const std::string& p : paths)
    for (int c : {0, 11, 29}) {
      ShareHandle s = Index(p, c);
      if (s != kNullHandle) held.push_back(s);
    }
  EXPECT_EQ(index.BucketTotal(), static_cast<int64_t>(index.KeywordsInUse()));
  for (ShareHandle s : held) Unindex(s);
  EXPECT_EQ(index.KeywordsInUse(), 0u);
  EXPECT_EQ(index.BlocksInUse(), 0u);
  EXPECT_EQ(index.SharesInUse(), 0u);
  EXPECT_EQ(index.BucketTotal(), 0);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace velkor
