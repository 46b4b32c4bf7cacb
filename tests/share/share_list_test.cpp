/*
 * Runs a share list and the keyword index behind it through sharing, finding and removing files,
 * and checks that the per-owner counts, the server totals and the index agree afterwards. A path
 * is split into directory and name, interned in the list's directory table, and its keywords are
 * entered in the index, whose records point back to the list by id. Several lists may use one
 * index, so removals must take out just their own list's entries. Many expectations are positions
 * in the list, which move down when an older file is removed, so the order of the calls within a
 * test matters.
 */
#include "share/share_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velkor {
namespace {

// The separator's distance from the end decides the split. In "C:\dir\ab" the second backslash is
// third from the end and is passed over, so the split falls after "C:\"; in "\abc" it is fourth
// from the end and counts.
TEST(SplitSharePathTest, SplitsAtTheLastSeparatorOutsideTheLastThreeCharacters) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\Music\\song.mp3", "C:\\Music\\", "song.mp3"},
      {"/home/a/b.ogg", "/home/a/", "b.ogg"},
      {"song.mp3", "", "song.mp3"},
      {"C:\\dir\\ab", "C:\\", "dir\\ab"},  // a separator among the last three is not considered
      {"ab\\", "", "ab\\"},
      {"", "", ""},
      {"\\abc", "\\", "abc"},
  };
  // In each row directory and name joined give the path back unchanged, which is what lets
  // SharePath rebuild a path from the two parts.
  for (const Case& c : cases) {
    auto [dir, name] = SplitSharePath(c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// After a leading "|||" only the text behind the last backslash or colon is kept.
// "|||C:\dir\artist|song|mp3.dat" leaves "artist|song|mp3.dat"; the ".dat" is dropped and the bars
// become dots, giving "artist.song.mp3". With two bars the text is returned as it came.
TEST(ShareFileTextTest, TheTripleBarFormGivesItsLastElementWithDots) {
  EXPECT_EQ(ShareFileText("C:\\Music\\song.mp3"), "C:\\Music\\song.mp3");
  EXPECT_EQ(ShareFileText("|||C:\\dir\\artist|song|mp3.dat"), "artist.song.mp3");
  EXPECT_EQ(ShareFileText("|||x:a|b"), "a.b");
  EXPECT_EQ(ShareFileText("|||"), "");
  EXPECT_EQ(ShareFileText("||"), "||");
}

// Gives each test an empty index with one list on it. The list is declared after the index, so it
// is destroyed first, while the index it takes its shares out of still exists.
class ShareListTest : public ::testing::Test {
 protected:
  // The first hook counts how often the index's users yield, so tests can tell a long search that
  // gave way from a short one that did not.
  ShareListTest() : index(ShareIndexHooks{[this] { ++yields; }, {}}), list(index) {}

  // Shares a path the ordinary way: the full path supplies the keywords, its two parts what is
  // stored. The defaults, MP3 at 128, land in category 11, which is the one the keyword look-ups
  // in later tests name.
  ShareResult Share(std::string_view path, uint64_t size = 1000, int type = kTypeMp3, int bitrate = 128,
                    bool check_dup = true) {
    auto [dir, name] = SplitSharePath(path);
    ShareFileRequest r;
    r.keyword_source = path;
    r.directory = dir;
    r.name = name;
    r.size = size;
    r.bitrate = static_cast<uint16_t>(bitrate);
    r.frequency = 44100;
    r.duration = 200;
    r.type = type;
    r.category = ShareCategory(type, bitrate, false);
    return list.ShareFile(r, check_dup, counts, totals);
  }

  int yields = 0;
  ShareIndex index;
  TShareList list;
  TShareCounts counts;
  ShareTotals totals;
};

// The third file has type kTypeOther and still raises the MP3 count, hence 2 there. The byte sums
// are 5000 + 7000 + 1 = 12001.
TEST_F(ShareListTest, SharingCountsTheFileEverywhere) {
  ASSERT_EQ(Share("C:\\Music\\Beatles\\Yesterday.mp3", 5000), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\Music\\Beatles\\Help.wav", 7000, kTypeAudio), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\Music\\Other\\thing.xyz", 1, kTypeOther), ShareResult::kShared);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(counts.SharedCount, 3);
  EXPECT_EQ(counts.TypeCounts[kTypeMp3], 2);  // type 7 counts as MP3
  EXPECT_EQ(counts.TypeCounts[kTypeAudio], 1);
  EXPECT_EQ(counts.SharedBytes, 12001u);
  EXPECT_EQ(totals.LocalFiles, 3u);
  EXPECT_EQ(totals.NetworkFiles, 3u);
  EXPECT_EQ(totals.LocalBytes, 12001u);
  EXPECT_EQ(totals.PeakLocalBytes, 12001u);
  ASSERT_EQ(list.DirTable().size(), 2u);
  EXPECT_EQ(list.DirTable()[0].count, 2u);
  EXPECT_EQ(list.DirTable()[0].text, "C:\\Music\\Beatles\\");
  EXPECT_EQ(list.SharePath(1), "C:\\Music\\Beatles\\Help.wav");
  const TShare& s = list.Get(0);
  EXPECT_EQ(list.Name(s), "Yesterday.mp3");
  // The key packs the length of the whole path above its last character: 17 characters of
  // directory and 13 of name make 30, and the path ends in '3'.
  EXPECT_EQ(s.PathKey, (30 << 8) | '3');
  EXPECT_EQ(s.Owner, list.Id());
  // The owner is stored as an id, not a pointer; the index must turn that id back into the list.
  EXPECT_EQ(index.List(s.Owner), &list);
}

// Positions after the four calls: 0 is a\song.mp3, 1 is b\song.mp3, 2 is the second a\song.mp3 let
// in with the check off. FindShare takes a directory index first, and one outside the table, such
// as 7, finds nothing instead of failing.
TEST_F(ShareListTest, DuplicatesAreRefusedOnlyWithTheCheckOn) {
  ASSERT_EQ(Share("C:\\a\\song.mp3"), ShareResult::kShared);
  EXPECT_EQ(Share("C:\\a\\song.mp3"), ShareResult::kDuplicate);
  EXPECT_EQ(Share("C:\\b\\song.mp3"), ShareResult::kShared);  // same name, other directory
  EXPECT_EQ(Share("C:\\a\\song.mp3", 1, kTypeMp3, 128, false), ShareResult::kShared);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindShare(0, "song.mp3"), 2);  // the newest of the two
  EXPECT_EQ(list.FindShare(1, "song.mp3"), 1);
  EXPECT_EQ(list.FindShare(0, "other.mp3"), -1);
  EXPECT_EQ(list.FindShare(7, "song.mp3"), -1);
  // One unshare removes the newer record.
  EXPECT_TRUE(list.UnshareFile("C:\\a\\song.mp3", counts, totals));
  EXPECT_EQ(list.Count(), 2);
  // With position 2 gone the path must lead to the older copy at 0 again, not to nothing.
  EXPECT_EQ(list.FindShare(0, "song.mp3"), 0);
}

// A refusal may come after some of the work is begun, so the test looks at each place a half-made
// share could stay: list, directory table, index records, counts and totals.
TEST_F(ShareListTest, RefusedFilesLeaveNothingBehind) {
  const size_t shares = index.SharesInUse();
  EXPECT_EQ(Share("C:\\new dir\\x.mp3"), ShareResult::kRefused);  // no keyword
  EXPECT_EQ(Share("song.mp3"), ShareResult::kRefused);             // no directory, empty name
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.DirTable().empty());
  EXPECT_EQ(index.SharesInUse(), shares);
  EXPECT_EQ(counts.SharedCount, 0);
  EXPECT_EQ(totals.LocalFiles, 0u);
  // A bare name shared as its own path (the keyword source has a directory) keeps an empty one.
  ShareFileRequest r;
  // Keywords come from this source alone, while the stored path is made of directory and name.
  // That is why the share is accepted here and yet reads back as plain "song.mp3".
  r.keyword_source = "C:\\dir\\song.mp3";
  r.name = "song.mp3";
  r.category = 11;
  ASSERT_EQ(list.ShareFile(r, true, counts, totals), ShareResult::kShared);
  EXPECT_EQ(list.SharePath(0), "song.mp3");
}

// Counts are set by hand to 65535, the highest 16-bit value, where one more would wrap to 0. The
// total and the count of the file's own type are each checked: a full video count stops videos but
// not other types.
TEST_F(ShareListTest, SixteenBitCountsAreGuarded) {
  counts.SharedCount = 65535;
  EXPECT_FALSE(counts.CanAdd(kTypeMp3));
  EXPECT_EQ(Share("C:\\a\\song.mp3"), ShareResult::kLimit);
  counts.SharedCount = 10;
  counts.TypeCounts[kTypeVideo] = 65535;
  EXPECT_FALSE(counts.CanAdd(kTypeVideo));
  EXPECT_TRUE(counts.CanAdd(kTypeOther));
  EXPECT_EQ(Share("C:\\a\\film.avi", 1, kTypeVideo), ShareResult::kLimit);
  EXPECT_EQ(list.Count(), 0);
}

// Indices run from 0 to 65535. A full table still finds the directories it holds; a new one gets
// -1, which ShareFile reports as kLimit.
TEST_F(ShareListTest, TheDirectoryTableHoldsAtMost65536Directories) {
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(list.InternDirectory("d" + std::to_string(i) + "\\"), i);
  EXPECT_EQ(list.InternDirectory("d17\\"), 17);
  EXPECT_EQ(list.InternDirectory("one more\\"), -1);
  EXPECT_EQ(Share("one more\\song title.mp3"), ShareResult::kLimit);
}

// All three paths are 13 characters long, end in '3' and have the same name, so they share one
// path key and differ only in directory. An exact match must win over a newer loose one, or the
// wrong file would be removed.
TEST_F(ShareListTest, UnshareFindsTheExactPathBeforeALooseMatch) {
  ASSERT_EQ(Share("c:\\a\\song.mp3", 10), ShareResult::kShared);
  ASSERT_EQ(Share("d:\\b\\song.mp3", 20), ShareResult::kShared);
  ASSERT_EQ(Share("e:\\c\\song.mp3", 30), ShareResult::kShared);
  EXPECT_EQ(list.FindSharePath("d:\\b\\song.mp3"), 1);
  EXPECT_EQ(list.FindSharePath("c:\\a\\song.mp3"), 0);
  // No exact match: the newest record with the same path key (length, last character) and name.
  EXPECT_EQ(list.FindSharePath("C:\\A\\song.mp3"), 2);
  // One character longer, 14 instead of 13, gives another path key, so even the loose match fails.
  EXPECT_EQ(list.FindSharePath("c:\\ab\\song.mp3"), -1);
  EXPECT_EQ(list.FindSharePathRecord("missing"), kNullHandle);
  EXPECT_TRUE(list.UnshareFile("d:\\b\\song.mp3", counts, totals));
  EXPECT_EQ(list.SharePath(0), "c:\\a\\song.mp3");
  EXPECT_EQ(list.SharePath(1), "e:\\c\\song.mp3");
  // The sizes 10, 20 and 30 tell the files apart in the totals: 40 left means the one of 20 was
  // removed.
  EXPECT_EQ(totals.LocalBytes, 40u);
  // Gone: the loose match now takes the newest file of the same name and path key.
  EXPECT_TRUE(list.UnshareFile("d:\\b\\song.mp3", counts, totals));
  EXPECT_EQ(list.SharePath(0), "c:\\a\\song.mp3");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(yields, 0);  // misses on short lists do not yield
}

// Sixty files are enough for a failed search to yield, where three in the test before were not. A
// hit does not yield; the two misses yield once each, making 2.
TEST_F(ShareListTest, FailedFindsOnLongListsYield) {
  for (int i = 0; i < 60; ++i) ASSERT_EQ(Share("C:\\a\\song " + std::to_string(i) + ".mp3"), ShareResult::kShared);
  yields = 0;
  EXPECT_GE(list.FindShare(0, "song 3.mp3"), 0);
  EXPECT_EQ(yields, 0);
  EXPECT_EQ(list.FindShare(0, "missing.mp3"), -1);
  EXPECT_EQ(list.FindSharePath("C:\\a\\missing.mp3"), -1);
  EXPECT_EQ(yields, 2);
}

// Records hold a directory index, so an emptied entry stays in place as a hole; closing the gap
// would make the records of later directories point at the wrong text. Only an empty entry at the
// end can be cut off.
TEST_F(ShareListTest, RemovingTheLastFileOfADirectoryFreesItsEntry) {
  ASSERT_EQ(Share("C:\\one\\first song.mp3"), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\two\\second song.mp3"), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\three\\third song.mp3"), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\two\\fourth song.mp3"), ShareResult::kShared);
  EXPECT_TRUE(list.UnshareFile("C:\\one\\first song.mp3", counts, totals));
  // DirectoryCount leaves out the hole, while the table itself still has three entries.
  EXPECT_EQ(list.DirectoryCount(), 2u);
  EXPECT_EQ(list.DirTable()[0].count, 0u);
  EXPECT_EQ(list.SharePath(0), "C:\\two\\second song.mp3");
  EXPECT_EQ(list.SharePath(1), "C:\\three\\third song.mp3");
  EXPECT_EQ(list.SharePath(2), "C:\\two\\fourth song.mp3");
  EXPECT_EQ(list.FindShare(2, "third song.mp3"), 1);
  // The freed entry is taken by the next new directory; the others keep their index.
  EXPECT_EQ(list.InternDirectory("C:\\three\\"), 2);
  ASSERT_EQ(Share("C:\\four\\fifth song.mp3"), ShareResult::kShared);
  // Entry 0, left by C:\one\, now belongs to C:\four\, so the old path must no longer be found
  // through it.
  EXPECT_EQ(list.Get(3).DirIndex, 0);
  EXPECT_EQ(list.DirTable()[0].count, 1u);
  EXPECT_EQ(list.FindSharePath("C:\\four\\fifth song.mp3"), 3);
  EXPECT_EQ(list.FindSharePath("C:\\one\\first song.mp3"), -1);
  // Freeing the last entry shortens the table.
  EXPECT_TRUE(list.UnshareFile("C:\\three\\third song.mp3", counts, totals));
  // The InternDirectory call above did not count as a use of C:\three\; its only file is gone, so
  // entry 2 goes too.
  EXPECT_EQ(list.DirTable().size(), 2u);
  EXPECT_EQ(list.SharePath(2), "C:\\four\\fifth song.mp3");
}

TEST_F(ShareListTest, DuplicatesSharedWithTheCheckOffStayFindable) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Share("C:\\a\\same song.mp3", 10 + i, kTypeMp3, 128, false), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\a\\other song.mp3"), ShareResult::kShared);
  for (int left = 3; left > 0; --left) {
    EXPECT_TRUE(list.HasShare(0, "same song.mp3"));
    // With 3 copies left they sit at 0, 1 and 2, so the newest is 2; removing position 0 moves the
    // rest down, and the newest of 2 copies is at 1.
    EXPECT_EQ(list.FindShare(0, "same song.mp3"), left - 1);
    // Removing the oldest each time: whichever record stood for the path, one remains.
    list.RemoveShare(0, true);
  }
  EXPECT_FALSE(list.HasShare(0, "same song.mp3"));
  EXPECT_EQ(list.FindSharePath("C:\\a\\same song.mp3"), -1);
  EXPECT_EQ(Share("C:\\a\\same song.mp3"), ShareResult::kShared);
  EXPECT_EQ(Share("C:\\a\\same song.mp3"), ShareResult::kDuplicate);
}

TEST_F(ShareListTest, UnshareAllEmptiesTheListAndTheListStaysUsable) {
  ASSERT_EQ(Share("C:\\a\\song one.mp3", 100), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\b\\song two.mp3", 200), ShareResult::kShared);
  // The 50 remote files enter only the network figures: 2 local + 50 = 52 at the peak. UnshareAll
  // must take off the local part alone, and the peaks do not come down.
  totals.AddRemote(50, 5000);
  list.UnshareAll(counts, totals);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.DirTable().empty());
  EXPECT_EQ(counts.SharedCount, 0);
  EXPECT_EQ(counts.SharedBytes, 0u);
  EXPECT_EQ(totals.LocalFiles, 0u);
  EXPECT_EQ(totals.NetworkFiles, 50u);
  EXPECT_EQ(totals.PeakLocalFiles, 2u);
  EXPECT_EQ(totals.PeakNetworkFiles, 52u);
  EXPECT_EQ(index.SharesInUse(), 0u);
  EXPECT_EQ(index.KeywordsInUse(), 0u);
  ASSERT_EQ(Share("C:\\c\\song three.mp3"), ShareResult::kShared);
  EXPECT_EQ(list.DirTable().size(), 1u);
  EXPECT_EQ(list.SharePath(0), "C:\\c\\song three.mp3");
}

// The record keeps only the low 32 bits of the size, 5,000,000,000 - 4,294,967,296 = 705,032,704.
// Removal must still subtract the full size, or the totals would keep 4,294,967,296 bytes.
TEST_F(ShareListTest, HugeSizesAddAndRemoveTheSameAmount) {
  ASSERT_EQ(Share("C:\\a\\big image.iso", 5'000'000'000ull, kTypeCd), ShareResult::kShared);
  EXPECT_EQ(list.Get(0).Size, static_cast<uint32_t>(5'000'000'000ull));
  EXPECT_EQ(totals.LocalBytes, 5'000'000'000ull);
  EXPECT_TRUE(list.UnshareFile("C:\\a\\big image.iso", counts, totals));
  EXPECT_EQ(totals.LocalBytes, 0u);
  EXPECT_EQ(counts.SharedBytes, 0u);
  EXPECT_EQ(counts.TypeCounts[kTypeCd], 0);
}

// Two files of another list stay shared throughout, so keyword records such as "beatles" in
// category 11 are used by both lists. The big list's removal must bring their counts back to the
// figures noted here without freeing them.
TEST_F(ShareListTest, ManySharesLeaveIndexTotalsAndPoolsAsBefore) {
  TShareList other(index);
  TShareCounts other_counts;
  auto share_other = [&](std::string_view path) {
    auto [dir, name] = SplitSharePath(path);
    ShareFileRequest r;
    r.keyword_source = path;
    r.directory = dir;
    r.name = name;
    r.size = 77;
    r.category = 11;
    return other.ShareFile(r, true, other_counts, totals);
  };
  ASSERT_EQ(share_other("C:\\keep\\Beatles Yesterday.mp3"), ShareResult::kShared);
  ASSERT_EQ(share_other("C:\\keep\\Stones Angie.mp3"), ShareResult::kShared);
  const size_t keywords = index.KeywordsInUse(), blocks = index.BlocksInUse(), shares = index.SharesInUse();
  const int64_t buckets = index.BucketTotal();
  const ShareTotals before = totals;
  const int32_t beatles = index.Keyword(index.LookupKeyword(11, "beatles")).count;

  {
    TShareList big(index);
    TShareCounts big_counts;
    for (int i = 0; i < 40000; ++i) {
      // Files with the same album number are at most 12 apart and so differ in artist, which gives
      // each file a directory of its own: 40,000, below the table's limit of 65,536.
      std::string path = "C:\\Music\\Artist " + std::to_string(i % 97) + "\\Album " + std::to_string(i / 13) +
                         "\\" + std::to_string(i) + " Beatles Song w" + std::to_string(i % 5000) + ".mp3";
      auto [dir, name] = SplitSharePath(path);
      ShareFileRequest r;
      r.keyword_source = path;
      r.directory = dir;
      r.name = name;
      r.size = 1000 + i;
      r.type = i % 7;
      r.category = i % 30;
      ASSERT_EQ(big.ShareFile(r, false, big_counts, totals), ShareResult::kShared) << path;
    }
    // Some unshared one by one from the middle and the end, the rest all at once.
    for (int i = 0; i < 500; ++i) {
      // Steps of 7919 around the shrinking list spread the removals: the first positions are 0,
      // 7919, 15838, and the seventh wraps to 47514 - 39994 = 7520.
      int k = (i * 7919) % big.Count();
      ASSERT_TRUE(big.UnshareFile(big.SharePath(k), big_counts, totals));
    }
    EXPECT_EQ(big_counts.SharedCount, 39500);
    EXPECT_GT(index.KeywordsInUse(), keywords);
    big.UnshareAll(big_counts, totals);
  }
  EXPECT_EQ(index.KeywordsInUse(), keywords);
  EXPECT_EQ(index.BlocksInUse(), blocks);
  EXPECT_EQ(index.SharesInUse(), shares);
  EXPECT_EQ(index.BucketTotal(), buckets);
  // The peak figures are left out of the comparison because they keep the highest value reached.
  EXPECT_EQ(totals.LocalFiles, before.LocalFiles);
  EXPECT_EQ(totals.LocalBytes, before.LocalBytes);
  EXPECT_EQ(totals.NetworkFiles, before.NetworkFiles);
  EXPECT_EQ(totals.NetworkBytes, before.NetworkBytes);
  EXPECT_EQ(index.Keyword(index.LookupKeyword(11, "beatles")).count, beatles);
  EXPECT_EQ(other.SharePath(1), "C:\\keep\\Stones Angie.mp3");
}

TEST_F(ShareListTest, HostilePathsShareAndUnshareCleanly) {
  // Very long, empty, separator-only, non-ASCII and quoted paths, and one with zero bytes inside,
  // whose length is passed so that the string does not end at the first of them.
  const std::vector<std::string> paths = {
      "",
      "a",
      std::string(8000, 'a'),
      std::string(8000, '\\'),
      "\\\\\\//",
      "\xe6\x97\xa5\xe6\x9c\xac\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.mp3",
      "C:\\\"quoted\" dir\\\"song title\".mp3",
      "|||",
      "|||C:\\x\\some|file|name",
      "C:\\" + std::string(3000, 'x') + "\\" + std::string(4990, 'y') + " z.mp3",
      std::string("C:\\nul\0in\\name\0x song.mp3", 26),
      "C:\\dir\\song title.mp3",
      "C:\\dir\\song title.mp3",
      "c:\\DIR\\song title.mp3",
  };
  const size_t keywords = index.KeywordsInUse(), blocks = index.BlocksInUse(), shares = index.SharesInUse();
  int shared = 0;
  for (const std::string& p : paths)
    for (int type : {kTypeMp3, kTypeVideo, kTypeOther})
      if (Share(p, p.size(), type, 128, false) == ShareResult::kShared) ++shared;
  EXPECT_EQ(list.Count(), shared);
  EXPECT_EQ(counts.SharedCount, shared);
  // A keyword record hangs in exactly one bucket, so the bucket counts must add up to the records
  // in use.
  EXPECT_EQ(index.BucketTotal(), static_cast<int64_t>(index.KeywordsInUse()));
  for (int i = 0; i < list.Count(); ++i) {
    std::string path = list.SharePath(i);
    // Only some hit is asked for, not position i, since a path shared several times leads to its
    // newest record.
    EXPECT_GE(list.FindSharePath(path), 0) << path.substr(0, 40);
  }
  // Half unshared one by one by path, the rest all at once.
  for (size_t i = 0; i < paths.size(); i += 2) {
    // Each success removes one record, so the loop ends when neither an exact nor a loose match is
    // left. For "C:\dir\song title.mp3" that also takes the "c:\DIR\" copies, which have the same
    // length, ending and name.
    while (list.UnshareFile(paths[i], counts, totals)) {
    }
  }
  list.UnshareAll(counts, totals);
  EXPECT_EQ(index.KeywordsInUse(), keywords);
  EXPECT_EQ(index.BlocksInUse(), blocks);
  EXPECT_EQ(index.SharesInUse(), shares);
  EXPECT_EQ(index.BucketTotal(), 0);
  EXPECT_EQ(totals.LocalFiles, 0u);
  EXPECT_EQ(totals.LocalBytes, 0u);
}

// The path table keeps positions in the list and the keyword pairs a run of their own:
// after every removal (newest, oldest, from the middle) each path still finds its newest
// record, and every record's pairs name its keywords in order and the blocks that hold it.
TEST_F(ShareListTest, PathsAndKeywordPairsRoundTripThroughRemovals) {
  // The mix covers non-ASCII words, a decomposed accent, a 300-letter directory, a name with
  // thirteen number words for a long run of pairs, and paths shared two and three times.
  std::vector<std::string> paths = {
      "C:\\Music\\Beatles\\Yesterday.mp3",
      "C:\\音楽\\宇多田ヒカル\\ファースト・ラブ.mp3",
      "C:\\Musique\\Cafe\u0301 Été\\Chanson d'ÉTÉ.ogg",
      "C:\\" + std::string(300, 'd') + "\\" + "one two three four five six seven eight nine ten eleven twelve thirteen.mp3",
      "\\song.mp3",
      "C:\\Music\\Beatles\\Yesterday.mp3",  // twice, with the check off
      "C:\\dup\\same song.mp3",
      "C:\\dup\\same song.mp3",
      "C:\\dup\\same song.mp3",
  };
  for (int i = 0; i < 120; ++i)
    paths.push_back("C:\\dir" + std::to_string(i % 7) + "\\track" + std::to_string(i) + " common words.mp3");
  // A plain vector of paths in sharing order; position i in it must stay position i in the list
  // through each removal.
  std::vector<std::string> model;
  for (const std::string& p : paths) {
    ASSERT_EQ(Share(p, 1000, kTypeMp3, 128, false), ShareResult::kShared) << p;
    model.push_back(p);
  }
  // Compares the whole list with the model. The newest record of a path is found by brute force,
  // as the last equal entry, so the expected value does not depend on the path table being tested.
  auto check = [&] {
    ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(list.SharePath(static_cast<int>(i)), model[i]);
      int newest = -1;
      for (size_t j = 0; j < model.size(); ++j)
        if (model[j] == model[i]) newest = static_cast<int>(j);
      EXPECT_EQ(list.FindSharePath(model[i]), newest) << model[i];
      const TShare& s = list.Get(static_cast<int>(i));
      // The exact look-ups, which only the path table answers.
      EXPECT_TRUE(list.HasShare(s.DirIndex, list.Name(s))) << model[i];
      EXPECT_EQ(list.FindShare(s.DirIndex, list.Name(s)), newest) << model[i];
      // The keywords are extracted afresh from the path and serve as the expected order of the
      // pairs.
      WordList words;
      index.ExtractShareKeywords(model[i], words);
      const KeywordPairs pairs = index.Keywords(s);
      ASSERT_EQ(pairs.size(), words.size()) << model[i];
      size_t w = 0;
      for (const KeywordPair p : pairs) {
        EXPECT_EQ(p.record, index.LookupKeyword(s.Category, words[w].view())) << words[w].view();
        // Stepping through the pairs and indexing them must give the same records and blocks.
        EXPECT_EQ(p.record, pairs[w].record);
        EXPECT_EQ(p.block, pairs[w].block);
        ASSERT_NE(p.block, kNullHandle);
        bool held = false;
        // The pair's block is where a removal has to look for the share, so the share's handle
        // must be in one of its slots.
        for (ShareHandle h : index.Block(p.block).slots) held = held || h == list.Handle(static_cast<int>(i));
        EXPECT_TRUE(held) << words[w].view();
        ++w;
      }
    }
  };
  check();
  for (int step = 0; !model.empty(); ++step) {
    // Takes the newest, the oldest and the middle record in turn. From 129 files the first three
    // steps remove positions 128, 0 and 63.
    const size_t at = step % 3 == 0 ? model.size() - 1 : step % 3 == 1 ? 0 : model.size() / 2;
    list.RemoveShare(static_cast<int>(at), true);
    model.erase(model.begin() + static_cast<long>(at));
    check();
    // An ASSERT inside the lambda leaves only the lambda, so the test must stop itself here before
    // a wrong list meets further removals.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(index.SharesInUse(), 0u);
  EXPECT_EQ(index.KeywordsInUse(), 0u);
  EXPECT_EQ(index.BlocksInUse(), 0u);
}

// No unshare call is made; leaving the inner scope must be enough to free the record and its
// keyword.
TEST_F(ShareListTest, DestroyingAListTakesItsSharesOutOfTheIndex) {
  {
    TShareList temp(index);
    TShareCounts c;
    ShareFileRequest r;
    r.keyword_source = "C:\\x\\temporary file.mp3";
    r.directory = "C:\\x\\";
    r.name = "temporary file.mp3";
    r.category = 11;
    ASSERT_EQ(temp.ShareFile(r, true, c, totals), ShareResult::kShared);
    EXPECT_NE(index.LookupKeyword(11, "temporary"), kNullHandle);
  }
  EXPECT_EQ(index.LookupKeyword(11, "temporary"), kNullHandle);
  EXPECT_EQ(index.SharesInUse(), 0u);
}

TEST_F(ShareListTest, ClearForShutdownOnlyDisownsTheRecords) {
  ASSERT_EQ(Share("C:\\a\\song one.mp3"), ShareResult::kShared);
  // The handle is fetched first, because the emptied list can no longer give it.
  ShareHandle h = list.Handle(0);
  list.ClearForShutdown();
  EXPECT_EQ(list.Count(), 0);
  // Record and keyword stay in the index; only the link to the owner is cut, with 0 standing for
  // none. This is the difference from UnshareAll, which frees them.
  EXPECT_EQ(index.Share(h).Owner, 0u);
  EXPECT_NE(index.LookupKeyword(11, "song"), kNullHandle);
}

// A fresh directory for one test, deleted with its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velkor-share-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer it is given, so the template has to be a
    // writable string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (std::filesystem::path(path_) / name).string(); }

 private:
  std::string path_;
};

// Reads in binary so the comparison sees the exact bytes; a file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Quotes appear only around the path that contains a blank. A user with an empty list and one with
// a null list both add no line.
TEST_F(ShareListTest, ExportWritesOneQuotedLinePerShare) {
  ASSERT_EQ(Share("C:\\My Music\\song one.mp3"), ShareResult::kShared);
  ASSERT_EQ(Share("C:\\x\\plain_song.mp3"), ShareResult::kShared);
  TShareList other(index);
  TempDir dir;
  ASSERT_TRUE(ExportSharedList(dir.File("shared.dat"), {{"zed", &other}, {"amy", &list}, {"nobody", nullptr}}));
  EXPECT_EQ(ReadAll(dir.File("shared.dat")),
            "# 形式: user \"filename\"\n"
            "amy \"C:\\My Music\\song one.mp3\"\n"
            "amy C:\\x\\plain_song.mp3\n");
  // The directory "missing" does not exist, so the file cannot be opened and the export must
  // report failure.
  EXPECT_FALSE(ExportSharedList(dir.File("missing/shared.dat"), {{"amy", &list}}));
}

}  // namespace
}  // namespace velkor
