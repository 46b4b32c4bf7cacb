// Clients that speak CP932 (the Japanese Windows code page) over real connections: a
// `cp932` server serving two of them (share, search, browse, download, its Japanese
// notices) while its files and logs stay UTF-8, and an `auto` server serving a UTF-8 and a
// CP932 client side by side. The shared name holds CP932 codes that do not survive a trip
// through Unicode and a byte that is no character: every client gets its own bytes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cp932.h"
#include "core/fold.h"
#include "server/server.h"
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
using test::TestClient;
using test::TestServer;

constexpr const char* kZeros = "00000000000000000000000000000000";

std::string Cp932(const std::string& utf8) { return cp932::FromUtf8(utf8); }

// C:\音楽\<0xED40>髙<0x8790>\<0xFD>曲 名前.mp3 in CP932. 0xED40 (an NEC selected IBM
// extension) and 0x8790 (an NEC row 13 duplicate) come back from Unicode as other codes;
// 0xFD is no character at all.
const std::string kPath = Cp932("C:\\音楽\\") + "\xED\x40" + Cp932("髙") + "\x87\x90" + "\\" + "\xFD" +
                          Cp932("曲 名前.mp3");

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WireEncodingFlowTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    ts = std::make_unique<TestServer>("MaxClones=0\n" + config);
    ts->server().settings.max_searches_pm = 1000;
  }

  // A real login (ASCII, as nicknames are) and the answer to the server's ping.
  TLocalUser* Login(TestClient& c, const std::string& nick, int speed) {
    if (!c.Connect(ts->port())) return nullptr;
    c.Send(2, nick + " secret 6699 \"wire client 1.0\" " + std::to_string(speed));
    if (!c.ReadUntil(3, ts->pump())) return nullptr;
    c.Send(752, "server");
    Drain(*ts, c);
    TOnlineUser* u = ts->server().users->OnlineUsers.Find(nick);
    return u ? u->Local : nullptr;
  }

  // The 201 lines of a search, which must end with 202 and no notice.
  std::vector<std::string> Search(TestClient& c, const std::string& query) {
    const std::vector<Packet> got = Exchange(*ts, c, 200, query);
    EXPECT_FALSE(got.empty());
    if (got.empty()) return {};
    EXPECT_EQ(got.back().code, 202u);
    for (const std::string& notice : PayloadsOf(got, 404)) ADD_FAILURE() << "notice: " << notice;
    return PayloadsOf(got, 201);
  }

  std::string Address(TLocalUser* c) const { return std::to_string(c->OnlineUser->IP); }

  std::unique_ptr<TestServer> ts;
};

TEST_F(WireEncodingFlowTest, Cp932ServerServesCp932ClientsAndKeepsItsFilesAndLogsInUtf8) {
  Start("Encoding=cp932\n[Log]\nSearch=1\nTransfers=1\n");
  TestClient sharer, finder;
  TLocalUser* sharerConn = Login(sharer, "sharer", 4);
  TLocalUser* finderConn = Login(finder, "finder", 7);
  ASSERT_NE(sharerConn, nullptr);
  ASSERT_NE(finderConn, nullptr);

  EXPECT_TRUE(Exchange(*ts, sharer, 100, "\"" + kPath + "\" 0123456789abcdef0123456789abcdef 3456789 128 44100 125")
                  .empty());
  // Inside the server the name is UTF-8.
  const std::string inside = cp932::ToUtf8(kPath);
  EXPECT_TRUE(IsWellFormedUtf8(inside));
  EXPECT_NE(inside.find("髙"), std::string::npos);

  // Search, by a plain word and by the folder's word with the codes in it.
  const std::string result = "\"" + kPath + "\" " + kZeros + " 3456789 128 44100 125 sharer 0 4";
  EXPECT_EQ(Search(finder, "FILENAME CONTAINS \"" + Cp932("名前") + "\""), std::vector<std::string>{result});
  EXPECT_EQ(Search(finder, "FILENAME CONTAINS \"\xED\x40" + Cp932("髙") + "\x87\x90\""),
            std::vector<std::string>{result});
  EXPECT_EQ(Search(finder, "FILENAME CONTAINS \"\xED\x40" + Cp932("髙") + "\x87\x90 " + Cp932("名前") + "\" MAX_RESULTS 5"),
            std::vector<std::string>{result});

  // Browse.
  {
    const std::vector<Packet> got = Exchange(*ts, finder, 211, "sharer");
    EXPECT_EQ(PayloadsOf(got, 212),
              std::vector<std::string>{"sharer \"" + kPath + "\" " + kZeros + " 3456789 128 44100 125"});
  }

  // Download: the uploader is asked for its own bytes, the downloader gets them in 204.
  EXPECT_TRUE(Exchange(*ts, finder, 203, "sharer \"" + kPath + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, sharer), 607), std::vector<std::string>{"finder \"" + kPath + "\" 7"});
  EXPECT_TRUE(Exchange(*ts, sharer, 608, "finder \"" + kPath + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, finder), 204),
            std::vector<std::string>{"sharer " + Address(sharerConn) + " 6699 \"" + kPath + "\" " + kZeros + " 4"});

  // The server's Japanese notices.
  {
    const std::vector<Packet> got = Exchange(*ts, finder, 200, "FILENAME CONTAINS \"a b\"");
    EXPECT_EQ(PayloadsOf(got, 404), std::vector<std::string>{Cp932("検索失敗: 有効な単語が含まれていません")});
    const std::vector<Packet> offline = Exchange(*ts, finder, 203, "nobody \"" + kPath + "\"");
    EXPECT_EQ(PayloadsOf(offline, 609), std::vector<std::string>{"nobody \"" + kPath + "\""});
    EXPECT_EQ(PayloadsOf(offline, 404), std::vector<std::string>{Cp932("ユーザーnobodyはオフラインです")});
  }

  // A moderator's ban with a Japanese reason lands in the file "bans".
  finderConn->OnlineUser->Level = kLevelModerator;
  Exchange(*ts, finder, 612, "baduser " + Cp932("迷惑行為"));
  sharer.Close();
  finder.Close();
  ts->Stop();

  namespace fs = std::filesystem;
  const fs::path dir = ts->program_dir();
  EXPECT_NE(ReadAll(dir / "bans").find("迷惑行為"), std::string::npos);
  std::string serverLog;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string text = ReadAll(e.path());
    EXPECT_TRUE(IsWellFormedUtf8(text)) << e.path();
    if (e.path().filename().string().rfind("server-", 0) == 0) serverLog += text;
  }
  // The search and transfer log lines name the query and the file in UTF-8.
  EXPECT_NE(serverLog.find("名前"), std::string::npos);
  EXPECT_NE(serverLog.find(inside), std::string::npos);
  for (const std::string& line : ts->frontend().log_lines) EXPECT_TRUE(IsWellFormedUtf8(line)) << line;
}

TEST_F(WireEncodingFlowTest, AutoServerServesUtf8AndCp932ClientsEachInItsOwnCoding) {
  Start("Encoding=auto\n");
  TestClient u8, cp;
  TLocalUser* u8Conn = Login(u8, "utf8user", 5);
  TLocalUser* cpConn = Login(cp, "cp932user", 6);
  ASSERT_NE(u8Conn, nullptr);
  ASSERT_NE(cpConn, nullptr);
  // ASCII logins decide nothing.
  EXPECT_EQ(u8Conn->Text, WireText::kUndecidedUtf8);
  EXPECT_EQ(cpConn->Text, WireText::kUndecidedUtf8);

  const std::string sakura = "C:\\音楽\\さくら 春.mp3";
  EXPECT_TRUE(Exchange(*ts, u8, 100, "\"" + sakura + "\" 0 4000000 192 44100 200").empty());
  EXPECT_TRUE(Exchange(*ts, cp, 100, "\"" + kPath + "\" 0 3456789 128 44100 125").empty());
  EXPECT_EQ(u8Conn->Text, WireText::kUtf8);
  EXPECT_EQ(cpConn->Text, WireText::kCp932);

  // Each finds the other's file, written in its own coding.
  const std::string cpLineForU8 = "\"" + cp932::ToUtf8(kPath) + "\" " + kZeros + " 3456789 128 44100 125 cp932user 0 6";
  EXPECT_EQ(Search(u8, "FILENAME CONTAINS 名前"), std::vector<std::string>{cpLineForU8});
  EXPECT_EQ(Search(cp, "FILENAME CONTAINS " + Cp932("さくら")),
            std::vector<std::string>{"\"" + Cp932(sakura) + "\" " + kZeros + " 4000000 192 44100 200 utf8user 0 5"});

  // The UTF-8 client asks for the CP932 client's file by the UTF-8 name it was given; the
  // uploader is asked for its own bytes.
  const std::string pathForU8 = cp932::ToUtf8(kPath);
  EXPECT_TRUE(Exchange(*ts, u8, 203, "cp932user \"" + pathForU8 + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, cp), 607), std::vector<std::string>{"utf8user \"" + kPath + "\" 5"});
  EXPECT_TRUE(Exchange(*ts, cp, 608, "utf8user \"" + kPath + "\"").empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, u8), 204),
            std::vector<std::string>{"cp932user " + Address(cpConn) + " 6699 \"" + pathForU8 + "\" " + kZeros + " 6"});

  // Private messages both ways.
  EXPECT_TRUE(Exchange(*ts, cp, 205, "utf8user " + Cp932("こんにちは")).empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, u8), 205), std::vector<std::string>{"cp932user こんにちは"});
  EXPECT_TRUE(Exchange(*ts, u8, 205, "cp932user こんばんは").empty());
  EXPECT_EQ(PayloadsOf(Drain(*ts, cp), 205), std::vector<std::string>{"utf8user " + Cp932("こんばんは")});

  // And the server's notices.
  const std::string notice = "検索失敗: 有効な単語が含まれていません";
  EXPECT_EQ(PayloadsOf(Exchange(*ts, u8, 200, "FILENAME CONTAINS x"), 404), std::vector<std::string>{notice});
  EXPECT_EQ(PayloadsOf(Exchange(*ts, cp, 200, "FILENAME CONTAINS x"), 404), std::vector<std::string>{Cp932(notice)});
}

}  // namespace
}  // namespace velkor
