// The file "servers" and the window's edits of the server list.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "links/link_support.h"
#include "server/server.h"

namespace velkor {
namespace {

using test::TestServer;

// Each test gets its own fixture, and with it a fresh TestServer and data folder, so entries and
// settings of one test do not reach the next.
class ServerFileTest : public ::testing::Test {
 protected:
  Server& s() { return ts.server(); }
  std::vector<std::unique_ptr<TServer>>& List() { return s().links->ServerList; }
  // Replaces the whole list by what the text yields. Clearing destroys the TServer records, so a
  // pointer taken from Find() before a Load() must not be used after it.
  void Load(const std::string& text) {
    ts.dir().Write("servers", text);
    List().clear();
    LoadServerList(s());
  }
  // Returns the raw bytes of the file just written, so that tests can compare order, quoting and
  // line ends and not only the parsed values.
  std::string Saved() {
    SaveServerList(s());
    return ts.dir().Read("servers");
  }
  // The false leaves aliases out of the search: only the host name counts here, in either case.
  TServer* Find(const std::string& host) { return FindServer(s(), host, false); }

  TestServer ts;
};

// Spelled out here and not taken from the server, so that a change of the written header shows up
// as a failure. The first line matters to the loader too: from it on, a line needs five fields to
// make an entry.
constexpr const char* kHeader =
    "# Version 2\n"
    "#\n"
    "# ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。\n"
    "# 編集中にサーバーが稼動していないことを確認してください。\n"
    "#\n"
    "# 形式: ホスト名 ポート 自分のパスワード リモートパスワード 認証形式 圧縮 再リンクまでの時間 \"コメント\" 強制IP エイリアス\n"
    "#\n"
    "# 認証形式: 0 - ホスト名を解決, 1 - パスワードをチェック\n"
    "# 圧縮: 0 - 無圧縮, 1 - 最高速, 2 - 標準, 3 - 最大\n"
    "# 再リンクまでの時間: 0 - リンクしない, その他 - 起動時にリンクし、切断されたらこの数字の時間(分)後に再リンクする\n"
    "# IP: \"\" - 自動認識, その他 - 強制IP (サーバーがLANを通してリンクしているときに使えます)\n"
    "#\n";

TEST_F(ServerFileTest, EntriesSurviveASaveAndALoadExactly) {
  // The input differs from the saved form on purpose: the hosts are out of order, one is in mixed
  // case, and the first entry ends in CR LF. The carriage return must not end up in the alias, its
  // last field.
  Load(std::string(kHeader) +
       "Zeta.Example 7777 \"my pass\" \"their pass\" 1 2 5 \"a comment with blanks\" 10.0.0.5 \"Zeta Net\"\r\n"
       "alpha.example 8888 p q 0 0 0 \"\" \"\" \"\"\n");
  ASSERT_EQ(List().size(), 2u);
  TServer* zeta = Find("zeta.example");
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->Port, 7777);
  EXPECT_EQ(zeta->MyPassword, "my pass");
  EXPECT_EQ(zeta->RemotePassword, "their pass");
  EXPECT_EQ(zeta->AuthType, 1);
  EXPECT_EQ(zeta->Compression, 2);
  // The file holds minutes and the record milliseconds: 5 * 60000 = 300000.
  EXPECT_EQ(zeta->RelinkDelay, 300000u);
  EXPECT_EQ(zeta->Comment, "a comment with blanks");
  EXPECT_EQ(zeta->ForcedIP, "10.0.0.5");
  EXPECT_EQ(zeta->Alias, "Zeta Net");
  EXPECT_EQ(zeta->State, LinkState::kDisconnected);
  EXPECT_EQ(zeta->Handle, 0);
  EXPECT_EQ(Find("alpha.example")->Comment, "");

  // Sorted without regard to case, under the twelve header lines.
  const std::string text = Saved();
  // The host comes back in lower case and the line ends are plain LF. Quotes are written only
  // around fields with blanks and for empty ones, which would otherwise vanish and shift the
  // fields after them.
  EXPECT_EQ(text, std::string(kHeader) + "alpha.example 8888 p q 0 0 0 \"\" \"\" \"\"\n" +
                      "zeta.example 7777 \"my pass\" \"their pass\" 1 2 5 \"a comment with blanks\" 10.0.0.5 "
                      "\"Zeta Net\"\n");
  struct stat st {};
  ASSERT_EQ(::stat(ts.dir().File("servers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the link passwords
  // A second round over the server's own output must change nothing, or the file would drift a
  // little with each save.
  Load(text);
  EXPECT_EQ(Saved(), text);
}

TEST_F(ServerFileTest, LinesAreSkippedByTheFieldCountRule) {
  s().settings.link_password = "defaultp";
  // Before the version line two fields make an entry (the old form); after it five.
  Load("one.example\n"
       "old.example 7000\n"
       "# Version 2\n"
       "short.example 7001 a b\n"
       "# a comment 1 2 3 4 5\n"
       "\n"
       "good.example 7002 a b 1\n"
       "good.example 7003 c d 1\n"
       "localhost 7004 a b 1\n"
       "bad\"name 7005 a b 1\n");
  // Of the lines above, one.example has a single field, and short.example has four where five are
  // needed by then. The comment and the blank line make no entry whatever their word count.
  // localhost and the name with a quote have enough fields but are refused for the name itself.
  std::vector<std::string> hosts;
  for (const auto& e : List()) hosts.push_back(e->Host);
  EXPECT_EQ(hosts, (std::vector<std::string>{"old.example", "good.example"}));
  EXPECT_EQ(Find("good.example")->Port, 7002);  // the first line of a host wins
  // The old form: the default password (once the configuration is known), address check,
  // maximum compression, no relink.
  ApplyLinkDefaults(s());
  TServer* old = Find("old.example");
  EXPECT_EQ(old->MyPassword, "defaultp");
  EXPECT_EQ(old->RemotePassword, "defaultp");
  EXPECT_EQ(old->AuthType, 0);
  EXPECT_EQ(old->Compression, 3);
  EXPECT_EQ(old->RelinkDelay, 0u);
}

TEST_F(ServerFileTest, NumbersThatAreNoneTakeTheirDefaults) {
  // Seven fields, so the line passes the count rule and only the numbers are in question. An
  // unreadable compression becomes 3, the maximum, and not 0; an unreadable relink time means no
  // relink.
  Load("# Version 2\nx.example port a b auth comp relink\n");
  TServer* x = Find("x.example");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Port, 8888);
  EXPECT_EQ(x->AuthType, 0);
  EXPECT_EQ(x->Compression, 3);
  EXPECT_EQ(x->RelinkDelay, 0u);
}

// Minutes are multiplied by 60000 in unsigned 32-bit arithmetic, and a product above 3600000 is
// divided by 60. So 61 gives 3660000 / 60 = 61000, and -1 wraps to 4294907296, which gives
// 71581788 after the division.
TEST(ServerFile, RelinkTimesAreNormalised) {
  struct Case {
    int64_t minutes;
    uint32_t ms;
  } cases[] = {
      {0, 0},         {1, 60000},        {60, 3600000},
      {61, 61000},    // above an hour: read as seconds
      {-1, 71581788}, // unsigned: 2^32 - 60000 is not below a minute
  };
  for (const Case& k : cases) EXPECT_EQ(NormalisedRelinkDelay(k.minutes), k.ms) << k.minutes;
}

// The alias sent below holds a line break followed by five fields, enough for an entry of its own.
// Written out raw, it would come back from the file as the server fake.example.
TEST_F(ServerFileTest, AnEntrysTextsCannotMakeAnotherEntry) {
  TServer& e = AddServer(s(), "inject.example", 8888);
  // What a peer (8029) or the dialog may hand us goes in cleaned.
  s().current.cmd = {8029, "inject.example \"evil\nfake.example 1 a b 0\""};
  // The command and its sender are set by hand, because no connection delivers them in this test.
  s().links->CurrentServer = &e;
  // As a link command of an established link:
  e.State = LinkState::kConnected;
  e.LoggedIn = true;
  ProcessServerCommand(s(), &e);
  // The link was only pretended, so the entry goes offline again before the list is saved and
  // cleared.
  e.State = LinkState::kDisconnected;
  e.LoggedIn = false;
  // Set straight in the record, past the dialog's own cleaning, so that the save alone has to keep
  // the entry on one line.
  e.Comment = "bad \"quote\" and\r\nline";
  const std::string text = Saved();
  Load(text);
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(Find("fake.example"), nullptr);
  TServer* back = Find("inject.example");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Alias.find('\n'), std::string::npos);
  EXPECT_EQ(Saved(), text);  // what was written reads back as it was
}

TEST_F(ServerFileTest, OwnNameIsNeitherLoadedNorSaved) {
  s().settings.report_host = "me.example";
  Load("# Version 2\nme.example 1 a b 0\nthem.example 2 a b 0\n");
  EXPECT_EQ(Find("me.example"), nullptr);
  // AddServer() goes past the loader's check, so this time it is the save that has to leave the
  // own name out.
  AddServer(s(), "me.example", 3);
  EXPECT_EQ(Saved().find("me.example"), std::string::npos);
}

TEST_F(ServerFileTest, UnreadableFileLeavesTheListEmptyAndIsKept) {
  ::mkdir(ts.dir().File("servers").c_str(), 0700);  // a folder reads as unreadable
  // Emptied first, so that the check below shows that a failed load adds nothing.
  List().clear();
  LoadServerList(s());
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(ts.dir().Exists("servers.unreadable"));  // the next save cannot replace it
  // Log lines reach the test frontend only after this, so it has to come before log_lines is read.
  s().SyncLog();
  bool logged = false;
  // Only the fixed start of the message is compared, since the rest depends on the error.
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("LoadServers : exception ") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

// ---------------------------------------------------------------- the window's edits

TEST_F(ServerFileTest, WindowAddsEntriesWithValidNamesOnly) {
  // Three of the six texts make entries. A port that is no number falls back to 8888 and does not
  // spoil the name, a second request for a known host leaves its port 7001 alone, and a quote in
  // the name or an empty name is refused.
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), "New.Example:7001");
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), "plain.example");
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), "odd.example:x");
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), "new.example:9999");  // there already
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), "bad\"host:1");
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kAddServer), ":1");
  ASSERT_EQ(List().size(), 3u);
  EXPECT_EQ(Find("new.example")->Port, 7001);
  EXPECT_EQ(Find("plain.example")->Port, 8888);
  EXPECT_EQ(Find("odd.example")->Port, 8888);
  // An entry made from the window starts with the configured link password.
  EXPECT_EQ(Find("new.example")->MyPassword, s().settings.link_password);
  // The servers view is refilled by the worker's refresh request.
  TNapDoubleCmd r;
  // The loop drains the queue, and the comparison adds 1 for a refresh and 0 for other requests.
  int refreshes = 0;
  while (s().FromWindowQueue.Take(r)) refreshes += r.kind == static_cast<int32_t>(WindowRequest::kRefreshServers);
  EXPECT_EQ(refreshes, 1 + 4);  // the start's own, then one per valid name (added or there already)
}

TEST_F(ServerFileTest, AttributesDialogShowsAndAppliesAnEntry) {
  TServer& e = AddServer(s(), "edit.example", 7000);
  e.RelinkDelay = 600000;
  e.AuthType = 1;
  // The test frontend records the fields it is asked to show, and the later apply request reads
  // its values back from attributes_dialog. The request text only names the entry.
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kShowServerAttributes), "edit.example");
  ASSERT_EQ(ts.frontend().attributes_shown.size(), 1u);
  ServerAttributeFields f = ts.frontend().attributes_shown[0];
  EXPECT_EQ(f.key, "edit.example");
  EXPECT_EQ(f.port, 7000);
  EXPECT_TRUE(f.check_password);
  EXPECT_TRUE(f.relink);
  // 600000 ms are shown as 10 minutes.
  EXPECT_EQ(f.relink_minutes, 10);
  EXPECT_FALSE(f.host_read_only);

  // Most values need work before they are stored: capitals in the host, blanks around the address,
  // quotes in the password, a line break in the comment.
  f.host = "Renamed.Example";
  f.port = 7100;
  f.forced_ip = " 10.1.1.1 ";
  f.check_password = false;
  f.my_password = "mine";
  f.remote_password = "theirs \"quoted\"";
  f.compression = 1;
  f.relink = false;
  f.comment = "two\nlines";
  ts.frontend().attributes_dialog = f;
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kApplyServerAttributes), "edit.example");
  EXPECT_EQ(e.Host, "renamed.example");
  EXPECT_EQ(e.Port, 7100);
  EXPECT_EQ(e.ForcedIP, "10.1.1.1");
  EXPECT_EQ(e.AuthType, 0);
  EXPECT_EQ(e.MyPassword, "mine");
  // A quote would end the quoted field in the file, so it is stored as a backtick. The line break
  // in the comment becomes a blank for the same reason.
  EXPECT_EQ(e.RemotePassword, "theirs `quoted`");
  EXPECT_EQ(e.Compression, 1);
  // The box decides, not the number: relink_minutes still holds 10 here.
  EXPECT_EQ(e.RelinkDelay, 0u);
  EXPECT_EQ(e.Comment, "two lines");

  // A linked entry keeps its name and port; a dialog opened for another entry applies nothing.
  e.State = LinkState::kConnected;
  f.host = "other.example";
  f.port = 1;
  f.comment = "kept";
  // The key has to follow the rename, because the apply works only when it names the same entry as
  // the request.
  f.key = "renamed.example";
  ts.frontend().attributes_dialog = f;
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kApplyServerAttributes), "renamed.example");
  EXPECT_EQ(e.Host, "renamed.example");
  EXPECT_EQ(e.Port, 7100);
  EXPECT_EQ(e.Comment, "kept");
  // The key now disagrees with the request text, as when the dialog was opened for another entry,
  // and even the comment stays as it was.
  f.key = "someone.else";
  f.comment = "not applied";
  ts.frontend().attributes_dialog = f;
  HandleServerListEdit(s(), static_cast<int>(WindowRequest::kApplyServerAttributes), "renamed.example");
  EXPECT_EQ(e.Comment, "kept");
  e.State = LinkState::kDisconnected;
}

TEST_F(ServerFileTest, PopupSetsCompressionAndRelinkDelay) {
  TServer& e = AddServer(s(), "pop.example", 7000);
  // The rows run in order on one entry, so each expects what earlier rows left behind: compression
  // stays 0 from the third row on. The delay comes in milliseconds here, not in minutes as in the
  // file. The last row names an unknown server and must leave this entry's delay at 0, not 5.
  struct Case {
    WindowRequest request;
    std::string text;
    uint8_t compression;
    uint32_t relink;
  } cases[] = {
      {WindowRequest::kSetServerCompression, "pop.example 1", 1, 0},
      {WindowRequest::kSetServerCompression, "pop.example x", 3, 0},
      {WindowRequest::kSetServerCompression, "pop.example 0", 0, 0},
      {WindowRequest::kSetServerRelinkDelay, "pop.example 300000", 0, 300000},
      {WindowRequest::kSetServerRelinkDelay, "pop.example none", 0, 0},
      {WindowRequest::kSetServerRelinkDelay, "unknown.example 5", 0, 0},
  };
  for (const Case& k : cases) {
    HandleServerListEdit(s(), static_cast<int>(k.request), k.text);
    EXPECT_EQ(e.Compression, k.compression) << k.text;
    EXPECT_EQ(e.RelinkDelay, k.relink) << k.text;
  }
}

}  // namespace
}  // namespace velkor
