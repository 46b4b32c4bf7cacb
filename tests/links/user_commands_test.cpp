// The users' and the operator's commands on the links: connect, disconnect, kill, remove
// and the list of links in its two shapes.
#include <gtest/gtest.h>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "net/dispatch.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

class LinkCommandsTest : public ::testing::Test {
 protected:
  Server& s() { return ts.server(); }
  // A logged-in client of `level`; its server side.
  TLocalUser* Client(TestClient& c, const std::string& nick, uint8_t level) {
    return test::ConnectAs(ts, c, nick, level);
  }
  // The replies of one command, up to the first of `code`.
  std::string Reply(TestClient& c, int code, const std::string& payload, uint32_t replyCode = 404) {
    c.Send(static_cast<uint32_t>(code), payload);
    std::optional<test::Packet> p = c.ReadUntil(replyCode, ts.pump());
    return p ? p->payload : "<none>";
  }
  // Reads 404s until one says `text`.
  bool Sees(TestClient& c, const std::string& text) {
    // The 404s read on the way are used up, so several texts must be looked for in the order they
    // arrive. The bound of 20 ends the search when other lines keep coming.
    for (int i = 0; i < 20; ++i) {
      std::optional<test::Packet> p = c.ReadUntil(404, ts.pump(), 100);
      if (!p) return false;
      if (p->payload == text) return true;
    }
    return false;
  }
  // Only the record is set up, with no connection behind it, which is enough for the commands and
  // lists tested here.
  TServer& Linked(const std::string& host, int32_t handle, int32_t port, TServer* parent = nullptr) {
    TServer& e = AddServer(s(), host, port);
    e.State = LinkState::kConnected;
    e.LoggedIn = true;
    e.Handle = handle;
    e.Parent = parent;
    return e;
  }

  // An alias with a blank shows where the own server is listed by its display name, and that the
  // name is then quoted.
  void SetUp() override { s().settings.alias = "My Net"; }

  TestServer ts;
};

TEST_F(LinkCommandsTest, ConnectChecksLevelRestrictionsAndState) {
  TestClient user, admin, owner;
  Client(user, "Plain", kLevelUser);
  Client(admin, "Boss", kLevelAdmin);
  // Boss and Owner have the same level, so what Owner may do beyond Boss comes from
  // registered_user alone, which matches the nick without regard to case.
  Client(owner, "Owner", kLevelAdmin);
  s().settings.restrict_outgoing_connections = true;
  s().settings.restricted_list = "allowed.test";
  s().settings.registered_user = "owner";

  EXPECT_EQ(Reply(user, 10100, "somewhere.test"), s().Msg(msg::ACCESS_DENIED));
  // The port is split off before the check, and the reply names the bare host.
  EXPECT_EQ(Reply(admin, 10100, "somewhere.test:7000"), s().messages.Msg1(msg::OUTGOINGRESTRICTED, "somewhere.test"));
  // A refused request must not leave a new entry in the list.
  EXPECT_EQ(FindServer(s(), "somewhere.test", true), nullptr);
  EXPECT_EQ(Reply(admin, 10100, "bad\"host"), s().Msg(msg::BAD_ARG_COUNT));

  // Listed, the server's owner, or an entry that relinks by itself: no restriction.
  TServer& relinking = AddServer(s(), "relinking.test", 7002);
  // A delay other than 0 is what marks the entry as one that relinks by itself.
  relinking.RelinkDelay = 60000;
  struct Case {
    TestClient& client;
    std::string sender, text, host;
  } allowed[] = {
      {admin, "Boss", "Allowed.Test:7001", "allowed.test"},
      {owner, "Owner", "owner.test", "owner.test"},
      {admin, "Boss", "relinking.test", "relinking.test"},
  };
  for (Case& k : allowed) {
    k.client.Send(10100, k.text);
    // The notice carries the host in lower case, as it is stored, whatever the user typed.
    EXPECT_TRUE(Sees(k.client, s().messages.Msg5(msg::LINKREQ, k.sender, k.host))) << k.text;
    EXPECT_NE(FindServer(s(), k.host, false), nullptr);
  }
  // The port typed by the user went into the entry made for the request.
  EXPECT_EQ(FindServer(s(), "allowed.test", false)->Port, 7001);

  // One that is linking already.
  TServer& busy = AddServer(s(), "busy.test", 7003);
  // A link in progress counts as taken, just like an established one.
  busy.State = LinkState::kConnecting;
  owner.Send(10100, "busy.test");
  EXPECT_TRUE(Sees(owner, s().Msg(msg::LINKED)));
  busy.State = LinkState::kDisconnected;
}

TEST_F(LinkCommandsTest, DisconnectKillAndRemoveRefuseWhatTheyCannotDo) {
  TestClient admin, elite;
  Client(admin, "Boss", kLevelAdmin);
  Client(elite, "Top", kLevelElite);
  TServer& idle = AddServer(s(), "idle.test", 7000);
  TServer& hub = Linked("hub.test", 1, 7001);
  Linked("leaf.test", 2, 7002, &hub);

  // The three refusals differ: an unknown name, an entry that is not linked, and a server behind
  // the hub, which cannot be cut off here because the direct link is the hub's.
  EXPECT_EQ(Reply(admin, 10101, "nothing.test"), s().Msg(msg::NOSUCHSERVER));
  EXPECT_EQ(Reply(admin, 10101, "idle.test"), s().messages.Msg1(msg::CANTDELINK, "idle.test"));
  EXPECT_EQ(Reply(admin, 10101, "leaf.test"), s().messages.Msg1(msg::CANTDELINK, "leaf.test"));
  // Admin is enough to disconnect but not to kill or remove, so the level is refused even though
  // hub.test is linked.
  EXPECT_EQ(Reply(admin, 10110, "hub.test"), s().Msg(msg::ACCESS_DENIED));
  EXPECT_EQ(Reply(elite, 10110, "nothing.test"), s().Msg(msg::NOSUCHSERVER));
  EXPECT_EQ(Reply(elite, 10110, "idle.test"), s().messages.Msg1(msg::CANTKILL, "idle.test"));
  EXPECT_EQ(Reply(admin, 10111, "idle.test"), s().Msg(msg::ACCESS_DENIED));
  // Removing wants the opposite state from killing: the entry must not be linked.
  EXPECT_EQ(Reply(elite, 10111, "hub.test"), s().messages.Msg1(msg::CANTREMOVE, "hub.test"));

  idle.Alias = "Idle Net";
  // The alias works here too, in any case, and is quoted because of its blank. The reply names the
  // host and not the alias. The entry is gone from the list after this, so idle is not used again.
  EXPECT_EQ(Reply(elite, 10111, "\"idle net\""), s().messages.Msg5(msg::REMOVESERVER, "Top", "idle.test"));
  EXPECT_EQ(FindServer(s(), "idle.test", false), nullptr);

  // A kill takes the direct link and what is behind it.
  elite.Send(10110, "hub.test");
  EXPECT_TRUE(Sees(elite, s().messages.Msg5(msg::KILLSERVER, "Top", "hub.test")));
  // Unlike a removal, a kill leaves the entries in the list, merely disconnected, so hub can still
  // be read.
  EXPECT_EQ(hub.State, LinkState::kDisconnected);
  EXPECT_EQ(FindServer(s(), "leaf.test", false)->State, LinkState::kDisconnected);
}

TEST_F(LinkCommandsTest, ClientsGetRecordsAndTheOthersText) {
  TestClient young, old;
  TLocalUser* oldConn = Client(old, "Old", kLevelUser);
  // The gap between the two logins is what sets the clients apart: the same request later gives
  // the young one host names and the old one display names.
  ts.Advance(10001);
  Client(young, "Young", kLevelUser);
  ASSERT_NE(oldConn, nullptr);

  // Without links: only the end of the list, or the one line.
  EXPECT_EQ(Reply(young, 10112, "", 10112), "");
  s().DispatchConsoleCommand(10112, "");
  s().SyncLog();
  EXPECT_EQ(ts.frontend().console.back(), "404 リンクしているサーバーがありません。");

  TServer& hub = Linked("hub.test", 1, 7001);
  hub.Alias = "Hub Net";
  hub.Users = 3;
  hub.MaxUsers = 10;
  Linked("leaf.test", 2, 7002, &hub);

  auto records = [&](TestClient& c) {
    std::vector<std::string> out;
    c.Send(10112, "");
    // Two links and the empty end record make three.
    for (int i = 0; i < 3; ++i) {
      std::optional<test::Packet> p = c.ReadUntil(10112, ts.pump());
      out.push_back(p ? p->payload : "<none>");
    }
    return out;
  };
  // A record names the parent, then the server with its port. The direct link's parent is this
  // server, called localhost in this shape.
  EXPECT_EQ(records(young), (std::vector<std::string>{"localhost 0 hub.test 7001 1", "hub.test 0 leaf.test 7002 1", ""}));
  // Here aliases stand in for the hosts and are quoted because of their blanks. leaf.test has no
  // alias, so its host name is used.
  EXPECT_EQ(records(old),
            (std::vector<std::string>{"\"My Net\" 0 \"Hub Net\" 7001 1", "\"Hub Net\" 0 leaf.test 7002 1", ""}));

  // The operator reads lines with the names and handles.
  ts.frontend().console.clear();
  s().DispatchConsoleCommand(10112, "");
  s().SyncLog();
  EXPECT_EQ(ts.frontend().console,
            (std::vector<std::string>{"404 localhostにリンクしているサーバー", "404 hub.test\t   id=1, users=3/10",
                                      "404 leaf.test (->hub.test)\t   id=2, users=0/0",
                                      "404 合計: 2個のリンクサーバー"}));

  // A user asking through a service reads display names.
  s().current.cmd = {10112, ""};
  // The command is run directly as a query through the service, not sent by the client, but the
  // answers still go to that client's connection.
  ProcessCommand(s(), oldConn, kQueryOperServ);
  std::vector<std::string> lines;
  // A heading, two servers and the closing dot.
  for (int i = 0; i < 4; ++i) {
    std::optional<test::Packet> p = old.ReadUntil(205, ts.pump());
    lines.push_back(p ? p->payload : "<none>");
  }
  // Each line arrives as a message from OperServ. The handles are left out, and a dot ends the
  // list where the operator gets a total.
  EXPECT_EQ(lines, (std::vector<std::string>{"OperServ My Netにリンクしているサーバー", "OperServ Hub Net\t   users=3/10",
                                             "OperServ leaf.test (->Hub Net)\t   users=0/0", "OperServ ."}));
}

}  // namespace
}  // namespace velkor
