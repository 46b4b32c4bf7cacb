// The whole life of a share seen from two real clients: one logs in and shares through 100,
// 870 and 10300, the other finds the files by searching, browses them and asks for
// downloads; unsharing and leaving take the files out of results and totals at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address.h"
#include "core/enums.h"
#include "server/server.h"
#include "share/share_state.h"
#include "share_test_support.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Drain;
using test::Exchange;
using test::Packet;
using test::PayloadsOf;
using test::ShareSnapshot;
using test::TestClient;
using test::TestServer;

// Expected in the checksum position of search, browse and download lines alike, even for
// Yesterday.mp3, which is shared with a different checksum. What the client submitted is therefore
// not what others are shown.
constexpr const char* kZeros = "00000000000000000000000000000000";
// The nick is part of the text, so this matches only when the request names "nobody".
constexpr const char* kOffline = "ユーザーnobodyはオフラインです";
constexpr const char* kBothFirewalled = "両方のユーザーがファイアーウォールの内側にいます。";

// Holds one server and two logged-in clients. Tests act through the clients' packets and check the
// result both in what the clients receive and in the server's own objects, reached through the two
// connection pointers.
class ShareSearchTransferFlowTest : public ::testing::Test {
 protected:
  // The baseline is taken before anyone logs in, yet it is compared later while both users are
  // online, so a login alone must not change a snapshot. The speeds 4 and 7 differ so that
  // expected lines show whose speed was reported. The ASSERTs keep a test body from running with
  // null connections.
  void SetUp() override {
    Server& s = ts.server();
    s.settings.max_searches_pm = 1000;
    s.settings.share.share_error_inform = true;
    baseline = ShareSnapshot::Of(s);
    sharer_conn = Login(sharer, "sharer", 6699, 4);
    finder_conn = Login(finder, "finder", 6699, 7);
    ASSERT_NE(sharer_conn, nullptr);
    ASSERT_NE(finder_conn, nullptr);
  }

  // A real login (command 2) and the answer to the server's ping; the server's connection.
  TLocalUser* Login(TestClient& c, const std::string& nick, int port, int speed) {
    // Returns null when the connection fails, when no 3 arrives or when the nick is not online
    // afterwards, so callers check the result before using it.
    if (!c.Connect(ts.port())) return nullptr;
    c.Send(2, nick + " secret " + std::to_string(port) + " \"flow client 1.0\" " + std::to_string(speed));
    if (!c.ReadUntil(3, ts.pump())) return nullptr;
    // Sent after the 3 has arrived. The drain then discards what is left of the login traffic, so
    // the next Exchange or Drain on this client sees just the packets its own step caused.
    c.Send(752, "server");
    Drain(ts, c);
    TOnlineUser* u = ts.server().users->OnlineUsers.Find(nick);
    return u ? u->Local : nullptr;
  }

  // The 201 lines of a search; fails when the 202 does not end it or a notice comes.
  std::vector<std::string> Search(const std::string& query) {
    // Sent by the finder, so results depend on that user's level, port and nick. The early return
    // protects the back() calls below, since a failed EXPECT does not stop the function.
    const std::vector<Packet> got = Exchange(ts, finder, 200, query);
    EXPECT_FALSE(got.empty()) << query;
    if (got.empty()) return {};
    EXPECT_EQ(got.back().code, 202u) << query;
    EXPECT_EQ(got.back().payload, "") << query;
    EXPECT_TRUE(PayloadsOf(got, 404).empty()) << query;
    return PayloadsOf(got, 201);
  }

  // Shares four files of 3456789 + 5000000 + 4000000 + 70000000 = 82456789 bytes; their order here
  // is the order browsing expects. The 870 folder ends in a backslash and is joined to each name,
  // giving C:\Music\Queen\Bohemian Rhapsody.mp3. An empty reply means the command drew no notice.
  void ShareEverything() {
    // One MP3 by 100 with a real checksum.
    EXPECT_TRUE(Exchange(ts, sharer, 100,
                         "\"C:\\Music\\Beatles\\Yesterday.mp3\" 0123456789abcdef0123456789abcdef 3456789 128 44100 125")
                    .empty());
    // A folder by 870, the checksum a placeholder word.
    EXPECT_TRUE(Exchange(ts, sharer, 870,
                         "\"C:\\Music\\Queen\\\" \"Bohemian Rhapsody.mp3\" 0 5000000 192 44100 355 "
                         "\"Radio Gaga live.mp3\" 0 4000000 128 44100 300")
                    .empty());
    // A video by 10300.
    EXPECT_TRUE(Exchange(ts, sharer, 10300, "\"C:\\Videos\\holiday beach.avi\" 70000000 0 video/x-msvideo").empty());
  }

  // The address as a decimal number, the form in which the 204 line carries it.
  std::string SharerAddress() const { return std::to_string(sharer_conn->OnlineUser->IP); }

  // Up to four clients log in from the same machine under this setting. The server is declared
  // before the clients, so it is destroyed after them.
  TestServer ts{"MaxClones=0\n"};
  TestClient sharer, finder;
  // Borrowed from the server's user list, not owned by the fixture.
  TLocalUser* sharer_conn = nullptr;
  TLocalUser* finder_conn = nullptr;
  ShareSnapshot baseline;
};

// The steps build on each other: searches, browsing and downloads need the four shared files, and
// the later counts assume exactly one file was unshared before the 110. Moving a step changes what
// the following ones must expect.
TEST_F(ShareSearchTransferFlowTest, ShareFindBrowseDownloadUnshareLeave) {
  Server& s = ts.server();
  ShareEverything();
  EXPECT_EQ(sharer_conn->OnlineUser->SharedCount, 4);
  EXPECT_EQ(s.totals.shares.LocalFiles, baseline.local_files + 4);
  EXPECT_EQ(s.totals.shares.LocalBytes, baseline.local_bytes + 3456789 + 5000000 + 4000000 + 70000000);

  // After the path come checksum, size, bitrate, frequency, duration, nick, address and speed. An
  // ordinary user sees 0 for the address; the 4 is the speed given at login.
  const std::string yesterday =
      std::string("\"C:\\Music\\Beatles\\Yesterday.mp3\" ") + kZeros + " 3456789 128 44100 125 sharer 0 4";
  const std::string bohemian =
      std::string("\"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\" ") + kZeros + " 5000000 192 44100 355 sharer 0 4";
  const std::string gaga =
      std::string("\"C:\\Music\\Queen\\Radio Gaga live.mp3\" ") + kZeros + " 4000000 128 44100 300 sharer 0 4";
  // The 10300 command carried no bitrate, frequency or duration, so 24 16000 600 are values the
  // server supplies.
  const std::string beach =
      std::string("\"C:\\Videos\\holiday beach.avi\" ") + kZeros + " 70000000 24 16000 600 sharer 0 4";

  // --- search ---
  EXPECT_EQ(Search("FILENAME CONTAINS \"beatles yesterday\""), std::vector<std::string>{yesterday});
  EXPECT_EQ(Search("MAX_RESULTS 10 FILENAME CONTAINS queen FILENAME EXCLUDES live"), std::vector<std::string>{bohemian});
  EXPECT_EQ(Search("FILENAME CONTAINS \"queen -live\""), std::vector<std::string>{bohemian});
  // 192 passes the limit of 160 and 128 does not, which leaves Bohemian Rhapsody.
  EXPECT_EQ(Search("FILENAME CONTAINS queen BITRATE \"AT LEAST\" 160"), std::vector<std::string>{bohemian});
  // 4000000 is within 4500000 while 5000000 is over it, so this picks the other Queen file.
  EXPECT_EQ(Search("FILENAME CONTAINS queen SIZE \"AT BEST\" 4500000 LOCAL_ONLY"), std::vector<std::string>{gaga});
  EXPECT_EQ(Search("FILENAME CONTAINS holiday TYPE video"), std::vector<std::string>{beach});
  // The limit applies to the owner's speed: 4 is below 5, so both files drop out, and the next
  // query for exactly 4 brings both back.
  EXPECT_EQ(Search("FILENAME CONTAINS queen LINESPEED \"AT LEAST\" 5"), std::vector<std::string>{});
  EXPECT_EQ(Search("FILENAME CONTAINS queen LINESPEED \"EQUAL TO\" 4").size(), 2u);
  // Two files match and the limit cuts them to one. Just the number is checked, so which one is
  // returned stays open.
  EXPECT_EQ(Search("MAX_RESULTS 1 FILENAME CONTAINS queen").size(), 1u);
  // Staff see where the owner is: 127.0.0.1 with its first byte lowest, queue and client asked for.
  finder_conn->OnlineUser->Level = kLevelModerator;
  // 127 + 1 * 16777216 = 16777343 stands where ordinary users get 0. The level was set directly on
  // the server's object, without a command.
  EXPECT_EQ(Search("FILENAME CONTAINS yesterday SHOW_QUEUE SHOW_SOFTWARE"),
            std::vector<std::string>{std::string("\"C:\\Music\\Beatles\\Yesterday.mp3\" ") + kZeros +
                                     " 3456789 128 44100 125 sharer 16777343 4 n/a \"flow client 1.0\""});
  // Later searches expect the address 0 again, so the level has to go back.
  finder_conn->OnlineUser->Level = kLevelUser;
  // The sharer never finds its own files.
  {
    const std::vector<Packet> own = Exchange(ts, sharer, 200, "FILENAME CONTAINS queen");
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(PayloadsOf(own, 201).empty());
    EXPECT_EQ(own.back().code, 202u);
  }

  // --- browse ---
  {
    const std::vector<Packet> got = Exchange(ts, finder, 211, "sharer");
    const std::vector<std::string> lines = PayloadsOf(got, 212);
    // An ASSERT, because the indexing below needs all four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string("sharer \"C:\\Music\\Beatles\\Yesterday.mp3\" ") + kZeros + " 3456789 128 44100 125");
    EXPECT_EQ(lines[1], std::string("sharer \"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\" ") + kZeros + " 5000000 192 44100 355");
    EXPECT_EQ(lines[2], std::string("sharer \"C:\\Music\\Queen\\Radio Gaga live.mp3\" ") + kZeros + " 4000000 128 44100 300");
    EXPECT_EQ(lines[3], std::string("sharer \"C:\\Videos\\holiday beach.avi\" ") + kZeros + " 70000000 24 16000 600");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().code, 213u);
    EXPECT_EQ(got.back().payload, "sharer 0");
  }

  // --- downloads ---
  const std::string file = "C:\\Music\\Queen\\Bohemian Rhapsody.mp3";
  // A 203 download takes two steps. The request gives the finder no reply but reaches the sharer
  // as 607 with the finder's nick and speed 7. Once the sharer answers with 608, the finder
  // receives the 204 with address, port and speed 4.
  EXPECT_TRUE(Exchange(ts, finder, 203, "sharer \"" + file + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(ts, sharer), 607), std::vector<std::string>{"finder \"" + file + "\" 7"});
  EXPECT_TRUE(Exchange(ts, sharer, 608, "finder \"" + file + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(ts, finder), 204),
            std::vector<std::string>{"sharer " + SharerAddress() + " 6699 \"" + file + "\" " + kZeros + " 4"});

  // Here no 608 is needed: the sharer gets a 501 at once with the finder's address and port, which
  // lets the uploader open the connection.
  EXPECT_TRUE(Exchange(ts, finder, 500, "sharer \"" + file + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(ts, sharer), 501),
            std::vector<std::string>{"finder " + std::to_string(finder_conn->OnlineUser->IP) + " 6699 \"" + file +
                                     "\" " + kZeros + " 7"});

  // A user who is not online: 609 with the request, then the offline notice.
  {
    const std::vector<Packet> got = Exchange(ts, finder, 203, "nobody \"" + file + "\"");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 609u);
    EXPECT_EQ(got[0].payload, "nobody \"" + file + "\"");
    EXPECT_EQ(got[1].code, 404u);
    EXPECT_EQ(got[1].payload, kOffline);
  }

  // --- unshare one, then all ---
  EXPECT_TRUE(Exchange(ts, sharer, 102, "\"" + file + "\"").empty());
  EXPECT_EQ(Search("FILENAME CONTAINS queen"), std::vector<std::string>{gaga});
  EXPECT_EQ(sharer_conn->OnlineUser->SharedCount, 3);
  // The sum lacks the 5000000 of the unshared file.
  EXPECT_EQ(s.totals.shares.LocalBytes, baseline.local_bytes + 3456789 + 4000000 + 70000000);
  EXPECT_TRUE(Exchange(ts, sharer, 110, "").empty());
  EXPECT_EQ(Search("FILENAME CONTAINS queen"), std::vector<std::string>{});
  EXPECT_EQ(Search("FILENAME CONTAINS holiday TYPE video"), std::vector<std::string>{});
  EXPECT_EQ(sharer_conn->OnlineUser->SharedCount, 0);
  EXPECT_EQ(ShareSnapshot::Of(s), baseline);
  {
    const std::vector<Packet> got = Exchange(ts, finder, 211, "sharer");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 213u);
    // The same payload ended the listing of four files, so its 0 is not a file count.
    EXPECT_EQ(got[0].payload, "sharer 0");
  }

  // --- share again, then leave ---
  ShareEverything();
  EXPECT_EQ(Search("FILENAME CONTAINS queen").size(), 2u);
  sharer.Close();
  // Closing the client's side is noticed only as the server is pumped. The limit of 100 turns a
  // missed logout into a failure instead of an endless loop. The pointer is read after the close,
  // so this relies on the connection object outliving the logout.
  for (int i = 0; i < 100 && sharer_conn->IsLoggedIn(); ++i) ts.Pump();
  ASSERT_FALSE(sharer_conn->IsLoggedIn());
  EXPECT_EQ(Search("FILENAME CONTAINS queen"), std::vector<std::string>{});
  EXPECT_EQ(ShareSnapshot::Of(s), baseline);
}

// Port 0 at login marks a user as firewalled; the finder from SetUp, with port 6699, is the open
// side.
TEST_F(ShareSearchTransferFlowTest, FirewalledPairsCannotTransferButCanWithOneOpenSide) {
  TestClient walled, walled2;
  TLocalUser* w = Login(walled, "walled", 0, 3);
  TLocalUser* w2 = Login(walled2, "walled2", 0, 3);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w2, nullptr);
  EXPECT_TRUE(Exchange(ts, walled, 100, "\"C:\\Music\\walled tune.mp3\" 0 3000000 128 44100 200").empty());

  // Another firewalled user does not even find the file; asking anyway is refused.
  {
    const std::vector<Packet> got = Exchange(ts, walled2, 200, "FILENAME CONTAINS walled");
    EXPECT_TRUE(PayloadsOf(got, 201).empty());
  }
  // Both ways of asking must be refused alike, with the request echoed as 609 before the notice.
  for (uint32_t code : {203u, 500u}) {
    const std::vector<Packet> got = Exchange(ts, walled2, code, "walled \"C:\\Music\\walled tune.mp3\"");
    ASSERT_EQ(got.size(), 2u) << code;
    EXPECT_EQ(got[0].code, 609u);
    EXPECT_EQ(got[0].payload, "walled \"C:\\Music\\walled tune.mp3\"");
    EXPECT_EQ(got[1].code, 404u);
    EXPECT_EQ(got[1].payload, kBothFirewalled);
    // The uploader must hear nothing of a refused request.
    EXPECT_TRUE(Drain(ts, walled).empty()) << code;
  }

  // A searcher with a data port finds it and gets the push to the firewalled uploader.
  EXPECT_EQ(Search("FILENAME CONTAINS walled"),
            std::vector<std::string>{std::string("\"C:\\Music\\walled tune.mp3\" ") + kZeros +
                                     " 3000000 128 44100 200 walled 0 3"});
  EXPECT_TRUE(Exchange(ts, finder, 500, "walled \"C:\\Music\\walled tune.mp3\"").empty());
  // One 501 reaches the uploader; its payload is checked in the test above.
  EXPECT_EQ(PayloadsOf(Drain(ts, walled), 501).size(), 1u);
}

}  // namespace
}  // namespace velkor
