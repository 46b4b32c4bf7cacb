// The server records: lookups over the list, the tree of parents, congestion, and the
// disconnect of a server with everything reached through it.
#include <gtest/gtest.h>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LinkNode;
using test::TestServer;

TEST(ServerNames, ValidHostNamesAndHostPortTexts) {
  for (const char* good : {"a", "irc.example.net", "10.0.0.1", "x_y-z"}) EXPECT_TRUE(IsValidHostName(good)) << good;
  // These would upset the line format of the server list: blanks and quotes delimit fields, a line
  // break ends the entry, and a leading # turns the line into a comment.
  for (const char* bad : {"", "a b", "a\"b", "a\tb", "a\nb", "#comment", "a\x7f"})
    EXPECT_FALSE(IsValidHostName(bad)) << bad;

  // The port text is cut to five characters before it is read, so 123456 gives 12345. 99999 has
  // five digits but lies above 65535, so it falls back to 8888 like an empty or unreadable port.
  struct Case {
    std::string text, host;
    int32_t port;
  } cases[] = {
      {"Host.Example", "host.example", 8888}, {"h:7000", "h", 7000},       {"h:123456", "h", 12345},
      {"h:", "h", 8888},                     {"h:port", "h", 8888},       {"h:99999", "h", 8888},
  };
  for (const Case& k : cases) {
    std::string host;
    // Starts at 0 so that a default of 8888 can only come from SplitHostPort().
    int32_t port = 0;
    SplitHostPort(k.text, host, port);
    EXPECT_EQ(host, k.host) << k.text;
    EXPECT_EQ(port, k.port) << k.text;
  }
}

class ServerListTest : public ::testing::Test {
 protected:
  Server& s() { return ts.server(); }
  // Makes a list entry look like an established link without any connection behind it. A null
  // parent means a direct link; otherwise the server is reached through the parent.
  TServer& Linked(const std::string& host, int32_t handle, TServer* parent = nullptr) {
    TServer& e = AddServer(s(), host, 8888);
    e.State = LinkState::kConnected;
    e.LoggedIn = true;
    e.Handle = handle;
    e.Parent = parent;
    // 70 seconds back puts the link past its first minute, in which it would count as congested.
    e.Mark = s().NowTick - 70000;
    return e;
  }
  TestServer ts;
};

TEST_F(ServerListTest, LookupsByNameAliasAndHandle) {
  TServer& a = AddServer(s(), "Alpha.Example", 1);
  a.Alias = "Alpha Net";
  a.Handle = 17;
  EXPECT_EQ(a.Host, "alpha.example");
  EXPECT_EQ(FindServer(s(), "ALPHA.example", false), &a);
  // The same text finds the entry or not, depending only on whether aliases are allowed.
  EXPECT_EQ(FindServer(s(), "alpha net", false), nullptr);
  EXPECT_EQ(FindServer(s(), "alpha net", true), &a);
  EXPECT_EQ(FindServerByHandle(s(), 17), &a);
  EXPECT_EQ(FindServerByHandle(s(), 18), nullptr);
  EXPECT_EQ(DisplayName(s(), &a), "Alpha Net");
  EXPECT_EQ(ServerName(s(), &a), "alpha.example");
  // A null server stands for this server itself, so the name comes from its own settings.
  EXPECT_EQ(ServerName(s(), nullptr), s().settings.report_host);
  EXPECT_EQ(DisplayName(s(), nullptr), s().settings.alias);
}

TEST_F(ServerListTest, TheTreeOfParents) {
  TServer& hub = Linked("hub.example", 1);
  TServer& leaf = Linked("leaf.example", 2, &hub);
  TServer& far = Linked("far.example", 3, &leaf);
  TServer& other = Linked("other.example", 4);
  // The walk goes from far over leaf to hub and stops where there is no parent; a direct link is
  // its own root.
  EXPECT_EQ(RootServer(&far), &hub);
  EXPECT_EQ(RootServer(&hub), &hub);
  EXPECT_EQ(RootServer(static_cast<TServer*>(nullptr)), nullptr);
  // The server itself is counted: hub, leaf and far make 3, and other, with nothing behind it,
  // makes 1.
  EXPECT_EQ(CountServersBehind(s(), &hub), 3);
  EXPECT_EQ(CountServersBehind(s(), &other), 1);
  // Both counts include the servers reached through others, not only the two direct links.
  EXPECT_EQ(CountLinks(s()), 4);
  EXPECT_EQ(LinkCount(s()), 4);
}

TEST_F(ServerListTest, CongestionIsThatOfTheDirectLink) {
  TServer& hub = Linked("hub.example", 1);
  TServer& leaf = Linked("leaf.example", 2, &hub);
  EXPECT_FALSE(IsCongested(s(), nullptr));
  EXPECT_FALSE(IsCongested(s(), &leaf));
  // Only the hub's record is changed from here on, yet the answer for the leaf changes, because
  // the question is passed to the root of its branch.
  hub.Congested = true;
  EXPECT_TRUE(IsCongested(s(), &leaf));
  hub.Congested = false;
  hub.Mark = s().NowTick - 59999;  // its first minute
  EXPECT_TRUE(IsCongested(s(), &leaf));
  // The boundary is exact: at an age of 59999 ms the link still counts as congested, at 60000 ms
  // no longer.
  hub.Mark = s().NowTick - 60000;
  EXPECT_FALSE(IsCongested(s(), &leaf));
  // A link that is still being set up counts as congested whatever its age.
  hub.State = LinkState::kConnecting;
  EXPECT_TRUE(IsCongested(s(), &hub));
  hub.State = LinkState::kConnected;
}

TEST_F(ServerListTest, DisconnectTakesEverythingBehindTheLinkAlong) {
  // A separate node is used instead of the fixture's server, since its user MeOp receives the
  // notices that Saw() looks for. The 500 is the number under which the node names itself to its
  // links.
  LinkNode node{"me.test", 500, "MeOp"};
  Server& n = node.s();
  auto linked = [&](const std::string& host, int32_t handle, TServer* parent) -> TServer& {
    TServer& e = AddServer(n, host, 8888);
    e.State = LinkState::kConnected;
    e.LoggedIn = true;
    e.Handle = handle;
    e.Parent = parent;
    return e;
  };
  TServer& hub = linked("hub.example", 1, nullptr);
  TServer& leaf = linked("leaf.example", 2, &hub);
  TServer& far = linked("far.example", 3, &leaf);
  TServer& other = linked("other.example", 4, nullptr);
  // One user on each server shows which branches are cleared: three must go and the one on the
  // untouched link must stay.
  for (auto [nick, server] : {std::pair{"OnHub", &hub}, std::pair{"OnLeaf", &leaf}, std::pair{"OnFar", &far},
                              std::pair{"OnOther", &other}}) {
    TOnlineUser u;
    u.Nick = nick;
    u.Server = server;
    ASSERT_NE(n.users->OnlineUsers.Add(u), nullptr);
  }
  DisconnectServer(n, hub, "Testing", true);
  for (TServer* e : {&hub, &leaf, &far}) {
    EXPECT_EQ(e->State, LinkState::kDisconnected) << e->Host;
    EXPECT_FALSE(e->LoggedIn);
    EXPECT_EQ(e->Parent, nullptr);
  }
  for (const char* gone : {"OnHub", "OnLeaf", "OnFar"}) EXPECT_EQ(n.users->OnlineUsers.Find(gone), nullptr) << gone;
  EXPECT_NE(n.users->OnlineUsers.Find("OnOther"), nullptr);
  // Each notice names the lost server and the one it hung on. The records end up without a parent,
  // so the names have to be taken before Parent is reset.
  EXPECT_TRUE(node.Saw(n.messages.Msg5(msg::DELINKHUB, "leaf.example", "hub.example")));
  EXPECT_TRUE(node.Saw(n.messages.Msg5(msg::DELINKHUB, "far.example", "leaf.example")));
  EXPECT_TRUE(node.Saw(n.messages.Msg5(msg::DELINK, "hub.example", "Testing")));
  // The other links hear of it.
  ASSERT_FALSE(other.OutQueue.empty());
  // The first command queued names the hub, the direct link that broke, wrapped in an 8003 frame
  // with this node's number 500.
  EXPECT_EQ(other.OutQueue.front().cmd, FrameLinkCommand(8003, "8004 500 hub.example"));
  EXPECT_EQ(LinkCount(n), 1);
  other.State = LinkState::kDisconnected;
}

}  // namespace
}  // namespace velkor
