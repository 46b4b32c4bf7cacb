/*
 * Tests how typed search text becomes include and exclude words, how a query and its words select
 * share categories, and how a search over the keyword index turns both into matching files. The
 * fixture plays a small server: users share files into one index, and its searches pass the text
 * through word extraction before the engine runs. A callback receives the matches and may refuse
 * them. Filters set on the fixture's query stay in force from one search to the next, so tests
 * reset it between groups of checks.
 */
#include "share/search_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/enums.h"

namespace velkor {
namespace {

std::vector<std::string> Texts(const WordList& list) {
  std::vector<std::string> out;
  for (const Word& w : list) out.emplace_back(w.view());
  return out;
}

// A separator that directly follows another one marks the next word as excluded, so a second blank
// works like the minus in "rock -live ". An excluded word wins over the same word in the include
// list, single letters are dropped, and of ten include words the first eight are kept.
TEST(ExtractSearchWordsTest, ExtraSkippedCharactersMarkExcludeWords) {
  struct Case {
    const char* include;
    const char* exclude;
    std::vector<std::string> inc, exc;
  };
  // A word holds at most 16 bytes and is cut only between whole characters. Five Japanese
  // characters of three bytes fill 15 and a sixth would need 18, so "日本語の歌詞です" keeps five; 15
  // letters plus the two-byte é would make 17, so the é goes.
  const Case cases[] = {
      {"rock -live ", "", {"rock"}, {"live"}},
      {"rock  live ", "", {"rock"}, {"live"}},
      {"rock live ", "", {"rock", "live"}, {}},
      {"beatles yesterday ", "remix ", {"beatles", "yesterday"}, {"remix"}},
      {"rock ", "rock ", {}, {"rock"}},
      {"-live rock ", "", {"rock"}, {"live"}},
      {"live -live ", "", {}, {"live"}},
      {"aa bb cc dd ee ff gg hh ii jj ", "", {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"}, {}},
      {"a b ", "", {}, {}},
      {"abcdefghijklmnopqrstu ", "", {"abcdefghijklmnop"}, {}},
      // Words that begin with non-ASCII letters, the non-ASCII separators, whole-character cuts.
      {"東京 -ライブ ", "", {"東京"}, {"ライブ"}},
      {"東京　夜明け ", "", {"東京", "夜明け"}, {}},
      {"東京、、ライブ ", "", {"東京"}, {"ライブ"}},  // the second 、 is skipped, so it marks
      {"♪東京 ", "", {}, {"東京"}},
      {"café ", "crème ", {"café"}, {"crème"}},
      {"日本語の歌詞です ", "", {"日本語の歌"}, {}},
      {"abcdefghijklmnoé ", "", {"abcdefghijklmno"}, {}},
  };
  for (const Case& c : cases) {
    WordList inc, exc;
    ExtractSearchWords(c.include, c.exclude, inc, exc);
    EXPECT_EQ(Texts(inc), c.inc) << c.include;
    EXPECT_EQ(Texts(exc), c.exc) << c.include;
  }
}

// The include list is passed by reference because choosing categories can take a type word such as
// "avi" out of it; the caller reads the list again afterwards to see that.
std::vector<int> OnCategories(const TSearchStruct& q, bool firewalled, WordList& include) {
  ExtensionSets ext;
  bool on[kShareCategories];
  ChooseSearchCategories(ext, q, firewalled, include, on);
  std::vector<int> out;
  for (int c = 0; c < kShareCategories; ++c)
    if (on[c]) out.push_back(c);
  return out;
}

TEST(SearchCategoriesTest, TypeBitrateAndTypeWordsChooseCategories) {
  TSearchStruct q;
  q.Reset(100);
  WordList words = {Word::Of("holiday")};
  EXPECT_EQ(OnCategories(q, true, words), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14}));
  words = {Word::Of("avi"), Word::Of("holiday")};
  std::vector<int> with_video = {1, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(OnCategories(q, true, words), with_video);
  EXPECT_EQ(Texts(words), (std::vector<std::string>{"holiday"}));
  // With the type already set, "avi" has no category to add and stays an ordinary word to search
  // for.
  q.Type = kTypeVideo;
  words = {Word::Of("avi")};
  EXPECT_EQ(OnCategories(q, true, words), (std::vector<int>{1}));
  EXPECT_EQ(Texts(words), (std::vector<std::string>{"avi"}));
  q.Reset(100);
  q.BitrateMode = kCompareEqual;
  q.BitrateValue = 128;
  words = {Word::Of("song")};
  EXPECT_EQ(OnCategories(q, true, words), (std::vector<int>{11}));
  q.BitrateMode = kCompareLeast;
  EXPECT_EQ(OnCategories(q, true, words), (std::vector<int>{6, 7, 8, 9, 10, 11, 14}));
  q.Reset(100);
  q.Type = kTypeUnknown;
  words = {Word::Of("song")};
  EXPECT_EQ(OnCategories(q, true, words), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  q.Reset(100);
  q.AllTypes = 1;
  // The searcher is not firewalled this time, which adds 15 to 20; the firewalled calls above go
  // no further than 14.
  EXPECT_EQ(OnCategories(q, false, words), (std::vector<int>{0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 20}));
}

class SearchEngineTest : public ::testing::Test {
 protected:
  struct User {
    std::unique_ptr<TShareList> list;
    TShareCounts counts;
    bool firewalled = false;
  };

  // The users are held by pointer, so the returned reference stays valid while further calls make
  // the vector grow.
  User& AddUser(bool firewalled = false) {
    users.push_back(std::make_unique<User>());
    users.back()->list = std::make_unique<TShareList>(index);
    users.back()->firewalled = firewalled;
    return *users.back();
  }

  // A failed ASSERT leaves only this helper, and the calling test runs on. The whole path is the
  // keyword source, so directory names are searchable too: "beatles yesterday" finds
  // C:\Beatles\Yesterday.mp3.
  void Share(User& u, std::string_view path, int bitrate = 128, uint64_t size = 3000000, uint16_t freq = 44100) {
    auto [dir, name] = SplitSharePath(path);
    ShareFileRequest r;
    r.keyword_source = path;
    r.directory = dir;
    r.name = name;
    r.size = size;
    r.bitrate = static_cast<uint16_t>(bitrate);
    r.frequency = freq;
    r.duration = 180;
    r.type = ext.FileTypeOfExtension(ExtensionOfFileText(path));
    // The owner's firewall state goes into the category at sharing time, so it must be set before
    // the first file is shared.
    r.category = ShareCategory(r.type, bitrate, u.firewalled);
    ASSERT_EQ(u.list->ShareFile(r, true, u.counts, totals), ShareResult::kShared) << path;
  }

  // Runs a search for `contains`; returns the paths found.
  std::vector<std::string> Search(const std::string& contains, const User* searcher = nullptr,
                                  uint16_t max_results = 100, const std::string& excludes = "") {
    // A text that is not empty ends in a blank, the form the query parser leaves behind. These
    // three fields are overwritten on every call, so the limit given to Reset has no effect on a
    // search here.
    q.Contains = contains + " ";
    q.Excludes = excludes.empty() ? "" : excludes + " ";
    q.MaxResults = max_results;
    WordList inc, exc;
    ExtractSearchWords(q.Contains, q.Excludes, inc, exc);
    SearchScope scope;
    if (searcher) {
      scope.searcher_firewalled = searcher->firewalled;
      scope.searcher_list = searcher->list->Id();
    }
    std::vector<std::string> found;
    // Counts the matches of this search alone, refused ones included, since the callback counts
    // before it decides.
    candidates = 0;
    int n = SearchEngine(index, ext, q, inc, exc, scope, [&](const TShareList& owner, const TShare& s) {
      ++candidates;
      if (reject_owner == &owner) return false;
      found.push_back(owner.SharePath(s));
      return true;
    });
    EXPECT_EQ(n, static_cast<int>(found.size()));
    return found;
  }

  // Members are destroyed in reverse order, so the users' lists go before the index they were
  // built on. Keep index declared above users.
  ShareIndex index;
  ExtensionSets ext;
  ShareTotals totals;
  TSearchStruct q;
  std::vector<std::unique_ptr<User>> users;
  const TShareList* reject_owner = nullptr;
  int candidates = 0;
};

TEST_F(SearchEngineTest, FindsSharesCarryingEveryWordExceptTheSearchersOwn) {
  User& a = AddUser();
  User& b = AddUser();
  Share(a, "C:\\Beatles\\Yesterday.mp3");
  Share(a, "C:\\Beatles\\Help.mp3");
  Share(b, "C:\\Music\\Beatles - Yesterday (live).mp3");
  Share(b, "C:\\Music\\Yesterday once more.mp3");
  q.Reset(100);
  EXPECT_EQ(Search("beatles yesterday"),
            (std::vector<std::string>{"C:\\Beatles\\Yesterday.mp3", "C:\\Music\\Beatles - Yesterday (live).mp3"}));
  EXPECT_EQ(Search("beatles yesterday", &a), (std::vector<std::string>{"C:\\Music\\Beatles - Yesterday (live).mp3"}));
  EXPECT_EQ(Search("yesterday -live"),
            (std::vector<std::string>{"C:\\Beatles\\Yesterday.mp3", "C:\\Music\\Yesterday once more.mp3"}));
  EXPECT_EQ(Search("yesterday", nullptr, 100, "beatles"), (std::vector<std::string>{"C:\\Music\\Yesterday once more.mp3"}));
  EXPECT_TRUE(Search("beatles nothing").empty());
  // The sink's refusal does not count toward the result limit.
  reject_owner = a.list.get();
  // The refused file comes first; had it used up the limit of 1, the result would be empty.
  EXPECT_EQ(Search("yesterday", nullptr, 1), (std::vector<std::string>{"C:\\Music\\Beatles - Yesterday (live).mp3"}));
}

TEST_F(SearchEngineTest, WalksOnlyTheRarestWord) {
  User& a = AddUser();
  for (int i = 0; i < 300; ++i) Share(a, "C:\\Common\\common track " + std::to_string(i) + ".mp3");
  Share(a, "C:\\Common\\common rare.mp3");
  Share(a, "C:\\Other\\rare thing.mp3");
  q.Reset(100);
  EXPECT_EQ(Search("common rare"), (std::vector<std::string>{"C:\\Common\\common rare.mp3"}));
  EXPECT_EQ(candidates, 1);  // the sink sees only what passed; the walk covered the two "rare" shares
  EXPECT_EQ(Search("rare common"), (std::vector<std::string>{"C:\\Common\\common rare.mp3"}));
}

TEST_F(SearchEngineTest, MaxResultsStopsTheWholeSearch) {
  User& a = AddUser();
  // Even numbers get 192 kbit/s and odd ones 128, ten of each, so the limit has to hold across
  // both bitrates.
  for (int i = 0; i < 20; ++i) Share(a, "C:\\x\\song " + std::to_string(i) + ".mp3", i % 2 ? 128 : 192);
  q.Reset(100);
  EXPECT_EQ(Search("song", nullptr, 5).size(), 5u);
  // A limit of 0 still gives one result.
  EXPECT_EQ(Search("song", nullptr, 0).size(), 1u);
  EXPECT_EQ(Search("song").size(), 20u);
}

TEST_F(SearchEngineTest, FirewalledSearchersNeverSeeFirewalledOwners) {
  User& open = AddUser(false);
  User& closed = AddUser(true);
  User& searcher = AddUser(true);
  Share(open, "C:\\x\\shared tune.mp3");
  Share(closed, "C:\\y\\shared tune.mp3");
  q.Reset(100);
  EXPECT_EQ(Search("tune", &searcher), (std::vector<std::string>{"C:\\x\\shared tune.mp3"}));
  EXPECT_EQ(Search("tune", &open), (std::vector<std::string>{"C:\\y\\shared tune.mp3"}));
}

TEST_F(SearchEngineTest, FiltersApplyPerFile) {
  User& a = AddUser();
  Share(a, "C:\\x\\tune small.mp3", 128, 1000);
  Share(a, "C:\\x\\tune large.mp3", 128, 9000000);
  Share(a, "C:\\x\\tune low.mp3", 96, 5000000, 22050);
  Share(a, "C:\\x\\tune clip.avi", 24, 5000000, 16000);
  q.Reset(100);
  q.SizeMode = kCompareLeast;
  q.SizeValue = 2000000;
  EXPECT_EQ(Search("tune").size(), 2u);  // the video is not searched without a type word
  q.Reset(100);
  q.BitrateMode = kCompareBest;
  q.BitrateValue = 100;
  EXPECT_EQ(Search("tune"), (std::vector<std::string>{"C:\\x\\tune low.mp3"}));
  q.Reset(100);
  q.FreqMode = kCompareEqual;
  q.FreqValue = 44100;
  EXPECT_EQ(Search("tune").size(), 2u);
  q.Reset(100);
  q.Type = kTypeVideo;
  EXPECT_EQ(Search("tune"), (std::vector<std::string>{"C:\\x\\tune clip.avi"}));
  q.Reset(100);
  q.AllTypes = 1;
  EXPECT_EQ(Search("tune"), (std::vector<std::string>{"C:\\x\\tune clip.avi"}));
  q.Reset(100);
  // The type word adds the video category to the MP3 ones.
  EXPECT_EQ(Search("avi tune").size(), 4u);
  q.BitrateMode = kCompareEqual;
  q.BitrateValue = 24;
  // The bitrate filter also applies to the added video category: the clip was shared at 24 kbit/s,
  // the MP3s at 128 and 96.
  EXPECT_EQ(Search("avi tune"), (std::vector<std::string>{"C:\\x\\tune clip.avi"}));
  EXPECT_TRUE(Search("avi").empty());  // the only word became a category
}

TEST_F(SearchEngineTest, DisownedSharesAreSkipped) {
  User& a = AddUser();
  Share(a, "C:\\x\\lonely tune.mp3");
  // The list object lives on after this call, yet none of its former files may turn up in a
  // search.
  a.list->ClearForShutdown();
  q.Reset(100);
  EXPECT_TRUE(Search("lonely").empty());
}

}  // namespace
}  // namespace velkor
