// Ignore-list commands (320, 322, 323, 326) over loopback, the ignore test other commands
// share, and the operator's own lists kept in "hotlist" and "ignored".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "users/users.h"
#include "net/dispatch.h"
#include "support/peers.h"
#include "users/local_user.h"
#include "users/login_support.h"
#include "users/sessions.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Peer;
using test::Texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the ignore tests a server and one logged-in user, built in the order the members are
// declared because each needs the one before it. Send returns the answers as "code payload"
// strings.
class IgnoreListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(me.conn, nullptr); }
  Server& s() { return ts.server(); }
  std::vector<std::string> Send(Peer& p, uint32_t code, const std::string& payload) {
    return Texts(peers.Send(p, code, payload));
  }

  test::TestServer ts;
  test::Peers peers{ts};
  Peer& me = peers.Add("me");
};

// A listing sends one 321 for each nick and ends with 320 and the count. Adding answers 322, or
// 325 for a nick already there; removing answers 323, or 324 when it is not found. Those replies
// repeat the nick as typed, while the list stores it in lower case.
TEST_F(IgnoreListTest, AddListRemoveAndClear) {
  EXPECT_THAT(Send(me, 320, ""), ElementsAre("320 0"));
  EXPECT_THAT(Send(me, 322, "Bob"), ElementsAre("322 Bob"));
  EXPECT_THAT(Send(me, 322, "bob"), ElementsAre("325 bob"));
  EXPECT_THAT(Send(me, 322, "Carol"), ElementsAre("322 Carol"));
  // Lower-cased, newest first.
  EXPECT_THAT(Send(me, 320, ""), ElementsAre("321 carol", "321 bob", "320 2"));
  EXPECT_THAT(Send(me, 323, "BOB"), ElementsAre("323 BOB"));
  EXPECT_THAT(Send(me, 323, "BOB"), ElementsAre("324 BOB"));
  // The number is how many entries were cleared: carol alone was left, so 1, and then 0 on the
  // empty list.
  EXPECT_THAT(Send(me, 326, ""), ElementsAre("326 1"));
  EXPECT_THAT(Send(me, 326, ""), ElementsAre("326 0"));
  EXPECT_THAT(Send(me, 320, ""), ElementsAre("320 0"));
}

TEST_F(IgnoreListTest, AddAndRemoveNeedANick) {
  EXPECT_THAT(Send(me, 322, ""), ElementsAre("404 引数の数がおかしいです"));
  EXPECT_THAT(Send(me, 323, ""), ElementsAre("404 引数の数がおかしいです"));
  EXPECT_TRUE(me.conn->IgnoreList.Empty());
}

// The test for a nick already there has to come before the test for room. Otherwise "A1" on the
// full list would get 324 instead of 325.
TEST_F(IgnoreListTest, FullListAnswers324ExceptForStaff) {
  s().settings.max_ignorelist = 2;
  Send(me, 322, "a1");
  Send(me, 322, "a2");
  EXPECT_THAT(Send(me, 322, "A3"), ElementsAre("324 A3"));
  // A nick already there is told apart from a full list.
  EXPECT_THAT(Send(me, 322, "A1"), ElementsAre("325 A1"));
  EXPECT_EQ(me.conn->IgnoreList.Count(), 2);

  Peer& mod = peers.Add("mod", kLevelModerator);
  Send(mod, 322, "a1");
  Send(mod, 322, "a2");
  EXPECT_THAT(Send(mod, 322, "a3"), ElementsAre("322 a3"));
}

TEST_F(IgnoreListTest, OnlyThePlainClientCommandChangesTheList) {
  for (uint8_t query : {kQueryOperServ, kQueryChannel}) {
    // Set again for each query kind before the direct call, so that both rounds run the same
    // command.
    s().current.cmd = TNapCmd{322, "pest"};
    ProcessCommand(s(), me.conn, query);
  }
  EXPECT_TRUE(me.conn->IgnoreList.Empty());
  test::TestClient anonymous;
  ASSERT_TRUE(anonymous.Connect(ts.port()));
  EXPECT_THAT(test::RepliesTo(ts, anonymous, 322, "pest"), IsEmpty());
  EXPECT_THAT(test::RepliesTo(ts, anonymous, 320, ""), IsEmpty());
}

// Case is ignored but the whole nick must match: "pest2" is not covered by "pest", and an empty
// nick matches nothing.
TEST_F(IgnoreListTest, IgnoreTestTakesTheNickInAnyCase) {
  Send(me, 322, "Pest");
  EXPECT_TRUE(IsIgnoring(s(), *me.conn, "pest"));
  EXPECT_TRUE(IsIgnoring(s(), *me.conn, "PEST"));
  EXPECT_FALSE(IsIgnoring(s(), *me.conn, "pest2"));
  EXPECT_FALSE(IsIgnoring(s(), *me.conn, ""));
}

TEST_F(IgnoreListTest, DepartureEmptiesBothLists) {
  Send(me, 322, "pest");
  Send(me, 207, "friend");
  DisconnectUser(s(), *me.conn, "", "", "test", false);
  // The connection object is still there after the departure, so its lists can be read. Both must
  // be empty, and the hotlist entry must be out of the watcher index as well.
  EXPECT_TRUE(me.conn->IgnoreList.Empty());
  EXPECT_TRUE(me.conn->Hotlist.Empty());
  EXPECT_EQ(s().users->hotlist_watchers.Size(), 0u);
}

TEST(ConsoleLists, FilesAreReadCleanAndWrittenBack) {
  test::TempDir dir;
  // Both files have to exist before the server is built, since it reads them as it starts.
  // Carriage returns, blank lines and outer blanks are dropped, and of "Friend1" and "FRIEND1" the
  // first spelling stays. The ignore list is lower-cased, and both keep the order of the file.
  dir.Write("hotlist", "Friend1\r\n\n  other  \nFRIEND1\n");
  dir.Write("ignored", "Pest\nPEST\n\n  Spam\r\n");
  {
    // The server lives in this inner block so that it is gone before the directory it works in is
    // removed.
    test::TestServer ts("MaxClones=0\n", dir.path());
    Server& s = ts.server();
    TLocalUser& console = *s.users->ConsoleUser;
    EXPECT_THAT(console.Hotlist.ToVector(), ElementsAre("Friend1", "other"));
    EXPECT_THAT(console.IgnoreList.ToVector(), ElementsAre("pest", "spam"));
    EXPECT_TRUE(IsIgnoring(s, console, "Spam"));

    // The loaded hotlist is watched like any other.
    test::TestClient c;
    ASSERT_EQ(test::LoginWith(ts, c, 2, test::LoginPayload("friend1"))->code, 3u);
    test::ReadThrough(c, ts, 214);
    ts.Pump(3);
    EXPECT_THAT(ts.frontend().console, testing::Contains("209 Friend1 4"));

    console.Hotlist.Remove("other");
    // A new nick goes to the front, so "new" is the first line of the saved file.
    console.IgnoreList.Push("new");
    SaveConsoleLists(s);
    EXPECT_EQ(dir.Read("hotlist"), "Friend1\n");
    EXPECT_EQ(dir.Read("ignored"), "new\npest\nspam\n");
    c.Close();
    ts.Stop();
  }
}

}  // namespace
}  // namespace velkor
