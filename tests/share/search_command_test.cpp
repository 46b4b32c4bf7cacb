// The search command over loopback: one client shares, another searches, and the server
// answers with result lines and an end of search.
#include "share/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/enums.h"
#include "server/server.h"
#include "share/search.h"
#include "share/extensions.h"
#include "share/share_state.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"
#include "share/share.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Packet;
using test::TestClient;
using test::TestServer;

// The field after the path in a result line. It is zeros even for files that were shared with
// another value there, such as 0123456789abcdef.
constexpr const char* kZeros = "00000000000000000000000000000000";
// The notices are compared as whole texts, so they must match the server's Japanese messages
// exactly. In order they say that too many searches are running, that there is no valid word, and
// that the number of arguments is wrong.
constexpr const char* kTooMany = "検索失敗: 実行中の検索が多すぎます";
constexpr const char* kNoWords = "検索失敗: 有効な単語が含まれていません";
constexpr const char* kBadArgs = "引数の数がおかしいです";

// The defaults show up literally in expected result lines, for example "3000000 128 44100 180", so
// changing one breaks those tests.
struct FileSpec {
  std::string path;
  int bitrate = 128;
  uint64_t size = 3000000;
  uint16_t frequency = 44100;
  uint16_t duration = 180;
};

// What a search brought: the 201 payloads, the 404 texts, whether 202 ended it.
struct Answer {
  std::vector<std::string> results;
  std::vector<std::string> errors;
  bool ended = false;
};

// Two logged-in clients on one server: as a rule bob shares and alice searches. Share puts a file
// straight into the server's index, while Search goes through the socket and gathers the reply up
// to the end of search. The connection pointers belong to the server; tests use them to set up
// user state and to read counters that no packet shows.
class SearchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_conn = ConnectAs(ts, alice, "alice");
    bob_conn = ConnectAs(ts, bob, "bob");
    ASSERT_NE(alice_conn, nullptr);
    ASSERT_NE(bob_conn, nullptr);
    // Some tests send many searches within one minute of server time, so the limit is raised out
    // of their way. Tests of the limit set their own.
    ts.server().settings.max_searches_pm = 1000;
  }

  // Does the work of the share command without a packet, so that a test can choose each property.
  // The category is worked out from the type, the bitrate and whether the owner's DataPort is 0,
  // so a test that needs a firewalled owner must clear the port before calling this.
  void Share(TLocalUser* c, const FileSpec& f) {
    Server& s = ts.server();
    auto [dir, name] = SplitSharePath(f.path);
    ShareFileRequest r;
    r.keyword_source = f.path;
    r.directory = dir;
    r.name = name;
    r.size = f.size;
    r.bitrate = static_cast<uint16_t>(f.bitrate);
    r.frequency = f.frequency;
    r.duration = f.duration;
    r.type = s.share->extensions.FileTypeOfExtension(ExtensionOfFileText(f.path));
    r.category = ShareCategory(r.type, f.bitrate, c->OnlineUser->DataPort == 0);
    // The user's counts are worked on as a copy. ShareFile updates the copy and the server totals,
    // and StoreCounts writes the copy back; without that the user would seem to share nothing.
    TShareCounts counts = CountsOf(*c);
    ASSERT_EQ(SharedFilesOf(s, *c).ShareFile(r, true, counts, s.totals.shares), ShareResult::kShared) << f.path;
    StoreCounts(*c, counts);
  }
  void Share(TLocalUser* c, const std::string& path) { Share(c, FileSpec{path}); }

  // Sends 200 and reads up to the end of search.
  Answer Search(TestClient& c, const std::string& query) {
    c.Send(200, query);
    Answer a;
    // Stops at the 202, when no packet comes, or after 1000 packets, so a reply without an end
    // fails the expectation below instead of hanging. Packets with other codes are skipped.
    for (int i = 0; i < 1000 && !a.ended; ++i) {
      auto p = c.Read(ts.pump());
      if (!p) break;
      if (p->code == 201) a.results.push_back(p->payload);
      if (p->code == 404) a.errors.push_back(p->payload);
      if (p->code == 202) {
        EXPECT_EQ(p->payload, "");
        a.ended = true;
      }
    }
    EXPECT_TRUE(a.ended) << query;
    return a;
  }

  // The paths of the results, in order.
  static std::vector<std::string> Paths(const Answer& a) {
    std::vector<std::string> out;
    // The path is the first quoted field. In "ab" 1 2 the closing quote is at index 3, so two
    // characters are taken from index 1.
    for (const std::string& line : a.results) out.push_back(line.substr(1, line.find('"', 1) - 1));
    return out;
  }

  // Declared before the clients so that it is destroyed after them.
  TestServer ts;
  TestClient alice, bob;
  TLocalUser* alice_conn = nullptr;
  TLocalUser* bob_conn = nullptr;
};

TEST_F(SearchCommandTest, FindsAnotherUsersFileWithTheExactResultLine) {
  Share(bob_conn, FileSpec{"C:\\Music\\Beatles\\Yesterday.mp3", 128, 3456789, 44100, 125});
  // Shares the words "beatles" and "mp3" with the first file but not "yesterday", so it would
  // appear if one matching word were enough.
  Share(bob_conn, "C:\\Music\\Beatles\\Help.mp3");
  Answer a = Search(alice, "FILENAME CONTAINS \"beatles yesterday\" MAX_RESULTS 10");
  ASSERT_EQ(a.results.size(), 1u);
  // After the zeros come size, bitrate, frequency, duration, nick, address and line speed. The
  // address is 0 because alice is an ordinary user.
  EXPECT_EQ(a.results[0], std::string("\"C:\\Music\\Beatles\\Yesterday.mp3\" ") + kZeros + " 3456789 128 44100 125 bob 0 4");
  EXPECT_TRUE(a.errors.empty());
  EXPECT_EQ(ts.server().net.traffic.searches_minute, 1u);
  EXPECT_EQ(alice_conn->SearchesThisMinute, 1);
}

TEST_F(SearchCommandTest, JapaneseAndAccentedWordsFindTheirSharesInAnyCase) {
  bob.Send(100, "\"C:\\音楽\\東京 夜明けの歌.mp3\" 0123456789abcdef 5000000 128 44100 300");
  bob.Send(100, "\"C:\\Musique\\CAFÉ Crème.mp3\" 0123456789abcdef 4000000 128 44100 200");
  // Some clients send letters decomposed: "E" and a combining acute accent.
  bob.Send(100, "\"C:\\Musique\\Cafe\u0301 Noir.mp3\" 0123456789abcdef 4000000 128 44100 200");
  // The shares travel on bob's connection and the searches on alice's, so the server must handle
  // the first before the second is sent.
  ts.Pump(5);
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS \"東京\"")), (std::vector<std::string>{"C:\\音楽\\東京 夜明けの歌.mp3"}));
  // One word comes from the file name and the other from the directory.
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS \"夜明けの歌 音楽\"")),
            (std::vector<std::string>{"C:\\音楽\\東京 夜明けの歌.mp3"}));
  // Results carry the path as it was shared, whatever the case searched.
  for (const char* query : {"café", "CAFÉ", "Cafe\u0301", "CAFE\u0301"})
    EXPECT_EQ(Paths(Search(alice, std::string("FILENAME CONTAINS \"") + query + " crème\"")),
              (std::vector<std::string>{"C:\\Musique\\CAFÉ Crème.mp3"}))
        << query;
  // Without "crème" the composed and the decomposed file both match.
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS \"CAFÉ\"").results.size(), 2u);
  // Excluded words are folded like the searched ones, so upper-case CRÈME removes "Crème".
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS \"café\" FILENAME EXCLUDES \"CRÈME\"")),
            (std::vector<std::string>{"C:\\Musique\\Cafe\u0301 Noir.mp3"}));
  // A word of symbols only is still no valid word.
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS \"♪♫\"").errors, (std::vector<std::string>{kNoWords}));
}

TEST_F(SearchCommandTest, ModeratorsSeeAddressesAndFlagsAddQueueAndSoftware) {
  Share(bob_conn, "C:\\Music\\abba\\waterloo.mp3");
  TestClient mod;
  ASSERT_NE(ConnectAs(ts, mod, "mod", kLevelModerator), nullptr);
  TOnlineUser& owner = *bob_conn->OnlineUser;
  // The moderator gets the real address where others get 0. The queue field reads n/a as long as
  // the owner has no upload figures, and the software follows in quotes.
  Answer a = Search(mod, "FILENAME CONTAINS waterloo SHOW_QUEUE SHOW_SOFTWARE");
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_EQ(a.results[0], std::string("\"C:\\Music\\abba\\waterloo.mp3\" ") + kZeros + " 3000000 128 44100 180 bob " +
                              std::to_string(owner.IP) + " 4 n/a \"test client 1.0\"");
  // These figures give 2 uploads + 5 queued - 3 allowed = 4, the last field below. The two fields
  // before it are the hidden address and the line speed.
  owner.Uploads = 2;
  owner.UploadQueue = 5;
  owner.UploadLimit = 3;
  a = Search(alice, "SHOW_QUEUE FILENAME CONTAINS waterloo");
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_EQ(a.results[0].substr(a.results[0].size() - 10), " bob 0 4 4");
}

TEST_F(SearchCommandTest, ExcludesByClauseAndByMarkedWords) {
  Share(bob_conn, "C:\\Rock\\band\\rock anthem.mp3");
  Share(bob_conn, "C:\\Rock\\band\\rock anthem live.mp3");
  for (const char* q : {"FILENAME CONTAINS rock FILENAME EXCLUDES live", "FILENAME CONTAINS \"rock -live\"",
                        "FILENAME CONTAINS \"rock  live\""}) {
    Answer a = Search(alice, q);
    EXPECT_EQ(Paths(a), (std::vector<std::string>{"C:\\Rock\\band\\rock anthem.mp3"})) << q;
  }
  // Both files match when nothing is excluded, so the single results above come from the
  // exclusion.
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS \"rock anthem\"").results.size(), 2u);
}

TEST_F(SearchCommandTest, TypeAndTypeWordsChooseTheKindOfFile) {
  Share(bob_conn, "C:\\Trips\\holiday.avi");
  Share(bob_conn, "C:\\Trips\\holiday.mp3");
  Share(bob_conn, "C:\\Trips\\holiday.jpg");
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS holiday TYPE video")),
            (std::vector<std::string>{"C:\\Trips\\holiday.avi"}));
  // Without TYPE only MP3 files, unless a word names a type: then that type joins in.
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS holiday")), (std::vector<std::string>{"C:\\Trips\\holiday.mp3"}));
  // "avi" is no word of the MP3 path, yet that file is found: a word that names a type widens the
  // choice of types and is not required of the other files.
  auto both = Paths(Search(alice, "FILENAME CONTAINS \"avi holiday\""));
  // The order of results across types is not part of what is tested.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"C:\\Trips\\holiday.avi", "C:\\Trips\\holiday.mp3"}));
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS holiday TYPE anything").results.size(), 3u);
}

TEST_F(SearchCommandTest, NumericFiltersSelectFiles) {
  Share(bob_conn, FileSpec{"C:\\m\\song low.mp3", 128, 1000000});
  Share(bob_conn, FileSpec{"C:\\m\\song high.mp3", 192, 5000000});
  // As a signed 32-bit number this size would be negative and fail both "AT LEAST" size cases that
  // expect the file.
  Share(bob_conn, FileSpec{"C:\\m\\song odd.mp3", 100, 3000000000u});  // category "other bitrate", over 2 GiB
  struct Case {
    const char* query;
    std::vector<std::string> paths;
  };
  // "AT LEAST" and "AT BEST" are the lower and upper bound, and the bound itself counts: "AT BEST"
  // 128 finds the files with 128 and 100. SIZE and FILESIZE mean the same. Bob's line speed is 4,
  // so asking for at least 5 finds nothing.
  const Case cases[] = {
      {"FILENAME CONTAINS song BITRATE EQUAL 128", {"C:\\m\\song low.mp3"}},
      {"FILENAME CONTAINS song BITRATE \"AT LEAST\" 150", {"C:\\m\\song high.mp3"}},
      {"FILENAME CONTAINS song BITRATE \"AT BEST\" 128", {"C:\\m\\song low.mp3", "C:\\m\\song odd.mp3"}},
      {"FILENAME CONTAINS song SIZE \"AT LEAST\" 2000000", {"C:\\m\\song high.mp3", "C:\\m\\song odd.mp3"}},
      {"FILENAME CONTAINS song FILESIZE \"AT BEST\" 2000000", {"C:\\m\\song low.mp3"}},
      {"FILENAME CONTAINS song SIZE \"AT LEAST\" 2500000000", {"C:\\m\\song odd.mp3"}},
      {"FILENAME CONTAINS song LINESPEED \"AT LEAST\" 5", {}},
      {"FILENAME CONTAINS song LINESPEED \"EQUAL TO\" 4 BITRATE EQUAL 192", {"C:\\m\\song high.mp3"}},
      {"FILENAME CONTAINS song FREQ \"AT LEAST\" 48000", {}},
  };
  for (const Case& c : cases) {
    auto paths = Paths(Search(alice, c.query));
    std::sort(paths.begin(), paths.end());
    auto want = c.paths;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths, want) << c.query;
  }
}

TEST_F(SearchCommandTest, ResultCountsAreLimited) {
  for (int i = 0; i < 6; ++i) Share(bob_conn, "C:\\m\\tune number" + std::to_string(i) + ".mp3");
  EXPECT_EQ(Search(alice, "MAX_RESULTS 2 FILENAME CONTAINS tune").results.size(), 2u);
  // Zero is raised to one result.
  EXPECT_EQ(Search(alice, "MAX_RESULTS 0 FILENAME CONTAINS tune").results.size(), 1u);
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS tune").results.size(), 6u);
  ts.server().settings.max_search_results = 4;
  // The server's limit caps a larger request, and a negative number gets that same limit instead
  // of none.
  EXPECT_EQ(Search(alice, "MAX_RESULTS 99999 FILENAME CONTAINS tune").results.size(), 4u);
  EXPECT_EQ(Search(alice, "MAX_RESULTS -5 FILENAME CONTAINS tune").results.size(), 4u);
}

TEST_F(SearchCommandTest, OwnFilesAndFirewalledPairsAreNeverFound) {
  Share(alice_conn, "C:\\mine\\private song.mp3");
  EXPECT_TRUE(Search(alice, "FILENAME CONTAINS private").results.empty());
  // Bob finds the file, so it is in the index and was held back from alice only because it is her
  // own.
  EXPECT_EQ(Search(bob, "FILENAME CONTAINS private").results.size(), 1u);

  // Must come before Share, which files the entry under a category that depends on the port.
  bob_conn->OnlineUser->DataPort = 0;
  Share(bob_conn, "C:\\fw\\hidden song.mp3");
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS hidden").results.size(), 1u);
  // A DataPort of 0 marks a user others cannot connect to. One such side is still found, as above;
  // with both sides at 0 no transfer could start, so the file is left out.
  alice_conn->OnlineUser->DataPort = 0;
  EXPECT_TRUE(Search(alice, "FILENAME CONTAINS hidden").results.empty());
}

TEST_F(SearchCommandTest, NonAudioPlaceholdersSearchOnlyOtherFiles) {
  Share(bob_conn, "C:\\x\\report paper.pdf");
  // This file really has bitrate 24 and frequency 16000 and the PDF does not, yet only the PDF is
  // found. That pair of values is read as a request for non-audio files, not as a filter.
  Share(bob_conn, FileSpec{"C:\\x\\report paper.mp3", 24, 1000, 16000});
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS report BITRATE EQUAL 24 FREQ EQUAL 16000")),
            (std::vector<std::string>{"C:\\x\\report paper.pdf"}));
}

TEST_F(SearchCommandTest, UnsharingAndLeavingRemoveResultsAtOnce) {
  Share(bob_conn, "C:\\m\\gone soon.mp3");
  Share(bob_conn, "C:\\m\\gone later.mp3");
  ASSERT_EQ(Search(alice, "FILENAME CONTAINS gone").results.size(), 2u);
  TShareCounts counts = CountsOf(*bob_conn);
  // Takes the file out with the same copy and write-back of the counts as Share.
  ASSERT_TRUE(bob_conn->SharedFiles->UnshareFile("C:\\m\\gone soon.mp3", counts, ts.server().totals.shares));
  StoreCounts(*bob_conn, counts);
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS gone")), (std::vector<std::string>{"C:\\m\\gone later.mp3"}));
  bob.Close();
  // The server notices the closed socket only while it is pumped, so this waits until the online
  // record is detached, with a bound in case that never happens.
  for (int i = 0; i < 200 && bob_conn->OnlineUser; ++i) ts.Pump();
  ASSERT_EQ(bob_conn->OnlineUser, nullptr);
  EXPECT_TRUE(Search(alice, "FILENAME CONTAINS gone").results.empty());
}

TEST_F(SearchCommandTest, RefusalsEndWithTheirNoticeAndAnEndOfSearch) {
  // A matching file exists, so an empty answer comes from the refusal and not from a lack of
  // matches.
  Share(bob_conn, "C:\\m\\rock song.mp3");
  struct Case {
    const char* query;
    std::vector<std::string> errors;
  };
  // Some refusals carry a notice, others only the end of search. One-letter words are not valid,
  // and a query with nothing but excluded words has nothing to look up. An unknown clause, a
  // comparison without its number or a stray word at the end stops the search silently.
  const Case cases[] = {
      {"", {kBadArgs}},
      {"FILENAME CONTAINS", {kBadArgs}},
      {"FILENAME EXCLUDES rock MAX_RESULTS 5", {kNoWords}},
      {"FILENAME CONTAINS \"a b\"", {kNoWords}},
      {"FILENAME CONTAINS \"-rock\"", {kNoWords}},
      {"FILENAME CONTAINS rock SORT name", {}},
      {"FILENAME CONTAINS rock BITRATE \"AT LEAST\"", {}},
      // Checked before the clauses are read: the words FILENAME CONTAINS must be there.
      {"FILENAME HAS rock", {kNoWords}},
      {"FILENAME CONTAINS rock FILENAME HAS x", {}},
      {"LOCAL_ONLY FILENAME CONTAINS rock x", {}},
  };
  for (const Case& c : cases) {
    Answer a = Search(alice, c.query);
    EXPECT_TRUE(a.results.empty()) << c.query;
    EXPECT_EQ(a.errors, c.errors) << c.query;
  }
}

TEST_F(SearchCommandTest, OddButReadableQueriesStillSearch) {
  Share(bob_conn, "C:\\m\\rock song.mp3");
  // In turn: a quote that is never closed, clause names in lower case, a number too large for 64
  // bits, and a negative bound together with an unknown word that is tolerated at the end.
  for (const char* q : {"FILENAME CONTAINS \"rock", "filename contains ROCK local_only",
                        "MAX_RESULTS 99999999999999999999999 FILENAME CONTAINS rock",
                        "BITRATE \"AT LEAST\" -1 FILENAME CONTAINS rock WMA-FILE"}) {
    Answer a = Search(alice, q);
    EXPECT_EQ(a.results.size(), 1u) << q;
    EXPECT_TRUE(a.errors.empty()) << q;
  }
}

TEST_F(SearchCommandTest, PerUserRefusals) {
  Share(bob_conn, "C:\\m\\rock song.mp3");
  Server& s = ts.server();

  s.settings.max_searches_pm = 2;
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS rock").results.size(), 1u);
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS rock").results.size(), 1u);
  Answer a = Search(alice, "FILENAME CONTAINS rock");
  EXPECT_TRUE(a.results.empty());
  EXPECT_EQ(a.errors, (std::vector<std::string>{kTooMany}));
  // The refused search still counts for the user but not for the server, whose total stays at the
  // two that ran.
  EXPECT_EQ(alice_conn->SearchesThisMinute, 3);
  EXPECT_EQ(s.net.traffic.searches_minute, 2u);
  s.settings.max_searches_pm = 1000;

  alice_conn->PendingSearches = 1;  // an earlier search still waits for other servers
  // A current tick keeps the pending search from looking timed out, so the refusal comes from the
  // wait itself. The refusal also clears the wait.
  alice_conn->SearchTick = s.NowTick;
  a = Search(alice, "FILENAME CONTAINS rock");
  EXPECT_EQ(a.errors, (std::vector<std::string>{kTooMany}));
  EXPECT_EQ(alice_conn->PendingSearches, 0);

  s.settings.blocked.winmx_detect() = true;
  a = Search(alice, "FILENAME CONTAINS rock");
  EXPECT_TRUE(a.results.empty());
  EXPECT_TRUE(a.errors.empty());
  // With this detection on, a user's searches end empty and without a notice until the flag is
  // set. The setting stays on below, where the flag keeps it from interfering.
  alice_conn->Set(TLocalUser::kAnsweredPing);
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS rock").results.size(), 1u);

  s.settings.share.min_share = 1;  // alice shares nothing
  EXPECT_TRUE(Search(alice, "FILENAME CONTAINS rock").results.empty());
  s.settings.share.min_share = 0;

  // With sharing switched off, a search gets only the end of search, although the file is still
  // indexed.
  s.settings.share.allow_share = false;
  a = Search(alice, "FILENAME CONTAINS rock");
  EXPECT_TRUE(a.results.empty());
  EXPECT_TRUE(a.errors.empty());
}

TEST_F(SearchCommandTest, LeechGetsOnlyTheEndOfSearch) {
  Share(bob_conn, "C:\\m\\rock song.mp3");
  TestClient leech;
  TLocalUser* c = ConnectAs(ts, leech, "leechy", kLevelLeech);
  ASSERT_NE(c, nullptr);
  Answer a = Search(leech, "FILENAME CONTAINS rock");
  EXPECT_TRUE(a.results.empty());
  EXPECT_TRUE(a.errors.empty());
  // A leech is turned away before the search is counted.
  EXPECT_EQ(c->SearchesThisMinute, 0);
}

TEST_F(SearchCommandTest, ABusyConnectionIsRefused) {
  Share(bob_conn, "C:\\m\\rock song.mp3");
  Server& s = ts.server();
  // Results of an earlier search still queued: handled directly, before any flush.
  alice_conn->BulkQueue.Append("queued");
  s.current.cmd.id = 200;
  s.current.cmd.cmd = "FILENAME CONTAINS rock";
  // Stands in for the dispatcher, which normally sets the current command, connection and user.
  // Calling the handler directly keeps the queued entry in place, as a pump could send it first.
  s.current.connection = alice_conn;
  s.current.user = alice_conn->OnlineUser;
  s.current.query = 0;
  alice_conn->PendingSearches = 3;
  Handler_Search(s);
  EXPECT_EQ(alice_conn->SendQueue.Count(), 1u);  // the 404
  EXPECT_EQ(alice_conn->BulkQueue.Count(), 2u);  // the queued entry and the 202, no result
  EXPECT_EQ(alice_conn->PendingSearches, 0);
  // The borrowed pointers are cleared so that the server does not go on treating alice as the
  // current sender.
  s.current.connection = nullptr;
  s.current.user = nullptr;
}

TEST_F(SearchCommandTest, SearchLogLine) {
  Share(bob_conn, "C:\\m\\rock song.mp3");
  ts.server().settings.log.search = true;
  Search(alice, "FILENAME CONTAINS rock");
  // The line reaches the front end only when the server is pumped.
  ts.Pump(3);
  bool found = false;
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("Search by alice (test client 1.0): FILENAME CONTAINS rock (1 results)") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

TEST_F(SearchCommandTest, OtherServersAnswersReachAWaitingUser) {
  Server& s = ts.server();
  DeliverRemoteSearchResult(s, "alice", "\"x.mp3\" 0 1 2 3 4 carol 0 4");  // not waiting: dropped
  // PendingSearches is the number of servers still to answer. Each end takes one off, and the 202
  // goes out when the last one does: 2, then 1, then 0.
  alice_conn->PendingSearches = 2;
  alice_conn->SearchTick = s.NowTick;
  // The nick is matched without regard to case.
  DeliverRemoteSearchResult(s, "ALICE", "\"y.mp3\" 0 1 2 3 4 carol 0 4");
  DeliverRemoteSearchEnd(s, "alice");
  EXPECT_EQ(alice_conn->PendingSearches, 1);
  DeliverRemoteSearchEnd(s, "alice");
  DeliverRemoteSearchEnd(s, "alice");  // more ends than servers: nothing more
  auto p = alice.Read(ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 201u);
  EXPECT_EQ(p->payload, "\"y.mp3\" 0 1 2 3 4 carol 0 4");
  p = alice.Read(ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 202u);
  // The third end found the count at 0 already, so it neither sent a second 202 nor took the count
  // below zero.
  EXPECT_FALSE(alice.Read(ts.pump(), 8));
}

TEST_F(SearchCommandTest, WaitingForOtherServersEndsAfterTheTimeOut) {
  Server& s = ts.server();
  alice_conn->PendingSearches = 1;
  alice_conn->SearchTick = s.NowTick;
  // Stops 10 short of the limit, where the wait must still hold. The later step of 20 ends 10
  // beyond it, and the server then sends the end of search by itself.
  ts.Advance(static_cast<uint32_t>(s.settings.timeout_remote_search) - 10);
  ts.Pump(5);
  EXPECT_EQ(alice_conn->PendingSearches, 1);
  ts.Advance(20);
  EXPECT_TRUE(alice.ReadUntil(202, ts.pump()));
  EXPECT_EQ(alice_conn->PendingSearches, 0);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The same paths through the share commands a client sends.
TEST_F(SearchCommandTest, FilesSharedAndUnsharedByCommandsAreFoundAndGone) {
  bob.Send(100, "\"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\" 0123456789abcdef 5000000 192 44100 355");
  bob.Send(100, "\"C:\\Music\\Queen\\Radio Gaga.mp3\" 0123456789abcdef 4000000 128 44100 343");
  ts.Pump(5);
  Answer a = Search(alice, "FILENAME CONTAINS \"queen rhapsody\"");
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_EQ(a.results[0],
            std::string("\"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\" ") + kZeros + " 5000000 192 44100 355 bob 0 4");
  EXPECT_EQ(Search(alice, "FILENAME CONTAINS queen").results.size(), 2u);

  // 102 removes one file by its path; 110, sent below with an empty payload, removes all that are
  // left.
  bob.Send(102, "\"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\"");
  ts.Pump(5);
  EXPECT_EQ(Paths(Search(alice, "FILENAME CONTAINS queen")),
            (std::vector<std::string>{"C:\\Music\\Queen\\Radio Gaga.mp3"}));
  bob.Send(110, "");
  ts.Pump(5);
  EXPECT_TRUE(Search(alice, "FILENAME CONTAINS queen").results.empty());
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// A search another server forwarded for one of its users: run here with the remote limit,
// logged as a remote search; refused without running when remote search is off.
TEST_F(SearchCommandTest, ForwardedSearchRunsWithTheRemoteLimit) {
  Server& s = ts.server();
  for (int i = 0; i < 6; ++i) Share(bob_conn, "C:\\m\\remote tune no" + std::to_string(i) + ".mp3");
  s.settings.max_remote_search_results = 3;
  s.settings.log.search = true;
  TOnlineUser remote;
  remote.Nick = "carol";
  remote.Client = "far client";
  // A port other than 0, so carol does not count as firewalled.
  remote.DataPort = 6699;
  // The list returns its own entry, and the handler must be given that one rather than the local
  // variable.
  TOnlineUser* carol = s.users->OnlineUsers.Add(remote);
  ASSERT_NE(carol, nullptr);
  auto forwarded = [&](const std::string& query) {
    s.current.cmd.id = 200;
    s.current.cmd.cmd = query;
    // A forwarded search has a user but no connection here, so the handler must not rely on one.
    s.current.connection = nullptr;
    s.current.user = carol;
    s.current.query = 6;
    Handler_Search(s);
    s.current.user = nullptr;
  };
  // Six files match and the remote limit is 3, which is the count the log line must show.
  forwarded("FILENAME CONTAINS tune LOCAL_ONLY");
  EXPECT_EQ(s.net.traffic.searches_minute, 1u);
  forwarded("FILENAME CONTAINS tune BOGUS");  // invalid: ends at once
  s.settings.disable_remote_search = true;
  forwarded("FILENAME CONTAINS tune");
  // Neither the invalid query nor the one sent while remote search is off adds to the count, and
  // neither is logged, so one log line is expected below.
  EXPECT_EQ(s.net.traffic.searches_minute, 1u);
  ts.Pump(3);
  int logged = 0;
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("Remote search by carol (far client): FILENAME CONTAINS tune LOCAL_ONLY (3 results)") !=
        std::string::npos)
      ++logged;
  EXPECT_EQ(logged, 1);
  // Nothing of it reached a local client.
  EXPECT_FALSE(alice.Read(ts.pump(), 5));
}

}  // namespace
}  // namespace velkor
