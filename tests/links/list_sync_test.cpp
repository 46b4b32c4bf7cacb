// Bans and accounts across the links: a hub hands its lists to the leaf it accepts (and to
// nobody else, and only then), bans travel one by one with their checks, and two versions of
// one account settle on the later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "admin/admin.h"
#include "config/message_ids.h"
#include "core/address.h"
#include "links/link_support.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::FakePeer;
using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

TRegisteredUser Account(const std::string& nick, const std::string& password, int32_t level, uint32_t lastSeen,
                        uint32_t flags = 0) {
  TRegisteredUser a;
  a.nick = nick;
  a.password = HashPassword(password);
  a.level = level;
  a.address = ParseAddress("10.1.2.3");
  a.last_seen = lastSeen;
  a.flags = flags;
  return a;
}

TBan Ban(const std::string& nick, const std::string& ip, uint32_t time, uint32_t expires,
         const std::string& reason = "spam and more") {
  TBan b;
  b.nick = nick;
  b.ip = ip;
  b.admin = "Some Admin";
  b.reason = reason;
  b.time = time;
  b.expires = expires;
  return b;
}

std::set<std::string> Masks(Server& s) {
  std::set<std::string> out;
  const TBanList& bans = s.admin->BanList;
  for (size_t i = 0; i < bans.Count(); ++i) out.insert(bans.Items(i).nick + "!" + bans.Items(i).ip);
  return out;
}

std::set<std::string> Accounts(Server& s) {
  std::set<std::string> out;
  s.users->RegisteredUsers.ForEach([&](const TRegisteredUser& a) {
    out.insert(a.nick + " " + std::to_string(a.level) + " " + a.password);
  });
  return out;
}

// A hub with SyncBans and SyncRegistered, and a leaf (with lists of its own) that links to it.
class HubSyncTest : public ::testing::Test {
 protected:
  LinkNode hub{"hub.test", 101, "HubOp"};
  LinkNode leaf{"leaf.test", 202, "LeafOp"};

  void SetUp() override {
    hub.Entry(leaf);
    leaf.Entry(hub);
    const uint32_t now = hub.s().NowUnix;
    for (LinkNode* n : {&hub, &leaf}) {
      // Both would hand out their lists; only the accepting side may.
      n->s().settings.hub_syncban = true;
      n->s().settings.hub_syncreg = true;
    }
    TBanList& hubBans = hub.s().admin->BanList;
    hubBans.Add(Ban("spammer", "*", now - 100, 0));
    hubBans.Add(Ban("*", "10.0.0.*", now - 100, now + 3600));
    // Neither would be taken one by one (8021); as the hub's list they are.
    hubBans.Add(Ban("old", "*", now - 7200, now - 3600));
    hubBans.Add(Ban("untimed", "*", 0, 0));
    hub.s().users->RegisteredUsers.Add(Account("Ann", "a", kLevelModerator, 1000));
    hub.s().users->RegisteredUsers.Add(Account("Bob", "b", kLevelUser, 2000));

    leaf.s().admin->BanList.Add(Ban("leafban", "*", now - 10, 0));
    leaf.s().users->RegisteredUsers.Add(Account("Own", "o", kLevelAdmin, 3000));
  }
  bool Until(const std::function<bool()>& done) { return PumpUntil({&hub, &leaf}, done); }
  void Settle() { PumpUntil({&hub, &leaf}, [] { return false; }, 30); }
  bool Link() {
    leaf.Console(10100, "hub.test");
    if (!Until([&] { return leaf.LoggedIn("hub.test") && hub.LoggedIn("leaf.test"); })) return false;
    Settle();
    return true;
  }
};

TEST_F(HubSyncTest, TheLeafEndsWithExactlyTheHubsListsAndTheHubKeepsItsOwn) {
  const std::set<std::string> hubMasks = Masks(hub.s()), hubAccounts = Accounts(hub.s());
  ASSERT_TRUE(Link());
  EXPECT_EQ(Masks(leaf.s()), hubMasks);
  EXPECT_EQ(Accounts(leaf.s()), hubAccounts);
  // The connecting side sends nothing of its lists, SyncBans or not.
  EXPECT_EQ(Masks(hub.s()), hubMasks);
  EXPECT_EQ(Accounts(hub.s()), hubAccounts);

  // The records arrive whole: setter, times, reason, and the account's fields.
  const TBanList& bans = leaf.s().admin->BanList;
  const int i = bans.IndexOf("*", "10.0.0.*");
  ASSERT_GE(i, 0);
  EXPECT_EQ(bans.Items(i).admin, "Some Admin");
  EXPECT_EQ(bans.Items(i).reason, "spam and more");
  EXPECT_EQ(bans.Items(i).expires, hub.s().NowUnix + 3600);
  const TRegisteredUser* ann = leaf.s().users->RegisteredUsers.Find("ann");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->level, kLevelModerator);
  EXPECT_EQ(ann->last_seen, 1000u);
  EXPECT_EQ(AddressText(ann->address), "10.1.2.3");
}

TEST_F(HubSyncTest, WithoutTheSettingsTheLeafKeepsItsLists) {
  hub.s().settings.hub_syncban = false;
  hub.s().settings.hub_syncreg = false;
  const std::set<std::string> leafMasks = Masks(leaf.s()), leafAccounts = Accounts(leaf.s());
  ASSERT_TRUE(Link());
  EXPECT_EQ(Masks(leaf.s()), leafMasks);
  EXPECT_EQ(Accounts(leaf.s()), leafAccounts);
}

TEST_F(HubSyncTest, AfterItsStateExchangeTheHubCannotWipeOrFillTheLeafsLists) {
  ASSERT_TRUE(Link());
  const std::set<std::string> masks = Masks(leaf.s()), accounts = Accounts(leaf.s());
  TServer* toLeaf = hub.Find("leaf.test");
  // Still within the link's first minute, but the exchange has ended with its 214.
  ForwardToServer(hub.s(), toLeaf, 8023, "", "");
  ForwardToServer(hub.s(), toLeaf, 8024, "", "late!* x 5 0 late");
  ForwardToServer(hub.s(), toLeaf, 8025, "", "");
  ForwardToServer(hub.s(), toLeaf, 8026, "", AccountRecord(Account("Late", "l", kLevelElite, 9)));
  ForwardToServer(hub.s(), toLeaf, 214, "", "7 8 9 10");
  ASSERT_TRUE(Until([&] { return leaf.Find("hub.test")->Users == 7; }));
  EXPECT_EQ(Masks(leaf.s()), masks);
  EXPECT_EQ(Accounts(leaf.s()), accounts);
}

// beta with a raw peer that logged in to it as gamma.test: beta accepted it, so gamma is
// beta's leaf and never the side whose lists count.
class PeerSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TServer& gamma = AddServer(beta.s(), "gamma.test", 8888);
    gamma.AuthType = 1;
    gamma.RemotePassword = "secret";
    peer = std::make_unique<FakePeer>(beta);
    ASSERT_TRUE(peer->Login("gamma.test", 303, "GammaOp", "secret"));
    now = beta.s().NowUnix;
  }
  TServer* Gamma() { return beta.Find("gamma.test"); }
  // Sends the commands, then a 214 that says when they have all been handled.
  void SendAndWait(const std::vector<std::pair<uint32_t, std::string>>& commands) {
    for (const auto& [code, payload] : commands) peer->Send(code, payload);
    peer->Send(214, std::to_string(++marker) + " 0 0 0");
    ASSERT_TRUE(PumpUntil({&beta}, [&] { return Gamma()->Users == marker; }));
  }
  // The next account record beta sends toward the network.
  std::optional<std::string> NextAccountSent() {
    for (int i = 0; i < 50; ++i) {
      std::optional<Packet> p = peer->ReadUntil(8003, 100);
      if (!p) return std::nullopt;
      if (p->payload.rfind("8020 202 ", 0) == 0) return p->payload.substr(9);
    }
    return std::nullopt;
  }

  LinkNode beta{"beta.test", 202, "BetaOp"};
  std::unique_ptr<FakePeer> peer;
  uint32_t now = 0;
  int marker = 0;
};

TEST_F(PeerSyncTest, AnAcceptedPeerCannotWipeOrReplaceTheLists) {
  beta.s().admin->BanList.Add(Ban("keep", "*", now, 0));
  beta.s().users->RegisteredUsers.Add(Account("Kept", "k", kLevelAdmin, 5));
  const std::set<std::string> masks = Masks(beta.s()), accounts = Accounts(beta.s());
  ASSERT_FALSE(ListWindowOpen(beta.s(), Gamma()));
  const std::string gamma = std::to_string(303);
  // Direct and wrapped, within the link's first minute, and in the name of a server that
  // gamma says has just joined behind it as the accepting end of a link.
  SendAndWait({{8011, "fake.test 8888 18 909 FakeOp 303 0 \"\""}});
  ASSERT_TRUE(beta.LoggedIn("fake.test"));
  SendAndWait({{8023, ""},
               {8024, "x!* gamma 5 0 r"},
               {8025, ""},
               {8026, AccountRecord(Account("Kept", "evil", kLevelElite, 6))},
               {8003, "8023 " + gamma},
               {8003, "8025 " + gamma},
               {8003, "8023 909"},
               {8003, "8025 909"}});
  EXPECT_EQ(Masks(beta.s()), masks);
  EXPECT_EQ(Accounts(beta.s()), accounts);
}

TEST_F(PeerSyncTest, BansOneByOneAreTakenOnlyWithASetTimeAndWhileInForce) {
  SendAndWait({{8021, "untimed!* admin 0 0 no set time"},
               {8021, "gone!* admin " + std::to_string(now - 100) + " " + std::to_string(now - 1) + " over"},
               {8021, "lasting!* admin " + std::to_string(now - 100) + " " + std::to_string(now + 60) + " still on"},
               {8021, "*!10.9.*.* \"An Admin\" " + std::to_string(now - 100) + " 0 for ever"},
               {8021, "lasting!* other " + std::to_string(now - 5) + " 0 again"},
               {8021, "short!* admin 5"}});
  EXPECT_EQ(Masks(beta.s()), (std::set<std::string>{"lasting!*", "*!10.9.*.*"}));
  const TBanList& bans = beta.s().admin->BanList;
  const TBan& ever = bans.Items(static_cast<size_t>(bans.IndexOf("*", "10.9.*.*")));
  EXPECT_EQ(ever.admin, "An Admin");
  EXPECT_EQ(ever.reason, "for ever");
  EXPECT_EQ(ever.expires, 0u);
  EXPECT_EQ(bans.Items(static_cast<size_t>(bans.IndexOf("lasting", "*"))).admin, "admin");
}

TEST_F(PeerSyncTest, AServersTimedBanIsAddedOnceWithItsServerAsSetter) {
  beta.s().settings.wallop_server_bans = true;
  SendAndWait({{8022, "flood!* gamma.test 120 \"too many logins\""},
               {8022, "flood!* gamma.test 300 again"},
               {8022, "never!* gamma.test 0 none"}});
  EXPECT_EQ(Masks(beta.s()), (std::set<std::string>{"flood!*"}));
  const TBan& ban = beta.s().admin->BanList.Items(0);
  EXPECT_EQ(ban.admin, "server: gamma.test");
  EXPECT_EQ(ban.reason, "too many logins");
  EXPECT_EQ(ban.expires, now + 120);
  EXPECT_TRUE(beta.Saw("<Server gamma.test> flood!*を"));
}

TEST_F(PeerSyncTest, AnAccountNewHereIsTakenUnlessItIsAPlainUsersWithoutTheSetting) {
  struct Case {
    TRegisteredUser account;
    bool accept_remote;
    bool taken;
  };
  const Case cases[] = {
      {Account("Plain", "p", kLevelUser, 10), false, false},
      {Account("Plain2", "p", kLevelUser, 10), true, true},
      {Account("Muzzled", "m", kLevelUser, 10, kUserMuzzled), false, true},
      {Account("Leech", "l", kLevelLeech, 10), false, true},
      {Account("Staff", "s", kLevelModerator, 10), false, true},
  };
  for (const Case& c : cases) {
    beta.s().settings.accept_remote_user_registrations = c.accept_remote;
    SendAndWait({{8020, AccountRecord(c.account)}});
    const TRegisteredUser* stored = beta.s().users->RegisteredUsers.Find(c.account.nick);
    EXPECT_EQ(stored != nullptr, c.taken) << c.account.nick;
    if (stored) {
      EXPECT_EQ(stored->password, c.account.password);
      EXPECT_EQ(stored->level, c.account.level);
      EXPECT_EQ(stored->flags, c.account.flags);
    }
  }
  // Not an account: too few fields, a level that is none.
  SendAndWait({{8020, "Short pw 2 0 0 1.2.3.4 10"}, {8020, "Odd pw 7 0 0 1.2.3.4 10 0"}});
  EXPECT_FALSE(beta.s().users->RegisteredUsers.Find("Short"));
  EXPECT_FALSE(beta.s().users->RegisteredUsers.Find("Odd"));
}

TEST_F(PeerSyncTest, OfTwoVersionsOfAnAccountTheLaterWins) {
  TRegUserDataBase& db = beta.s().users->RegisteredUsers;
  db.Add(Account("Ours", "mine", kLevelModerator, 500));
  // Another password, seen earlier there: beta keeps its own and sends it back.
  SendAndWait({{8020, AccountRecord(Account("Ours", "theirs", kLevelElite, 400))}});
  EXPECT_EQ(db.Find("Ours")->password, HashPassword("mine"));
  std::optional<std::string> sent = NextAccountSent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, AccountRecord(*db.Find("Ours")));
  // The same times: nothing changes.
  SendAndWait({{8020, AccountRecord(Account("Ours", "theirs", kLevelElite, 500))}});
  EXPECT_EQ(db.Find("Ours")->password, HashPassword("mine"));
  // Seen later there: theirs replaces ours.
  SendAndWait({{8020, AccountRecord(Account("Ours", "theirs", kLevelElite, 600))}});
  EXPECT_EQ(db.Find("Ours")->password, HashPassword("theirs"));
  EXPECT_EQ(db.Find("Ours")->level, kLevelElite);
  // The same password, seen later: replaced; seen earlier: ours goes back.
  SendAndWait({{8020, AccountRecord(Account("Ours", "theirs", kLevelAdmin, 700))}});
  EXPECT_EQ(db.Find("Ours")->level, kLevelAdmin);
  SendAndWait({{8020, AccountRecord(Account("Ours", "theirs", kLevelUser, 650))}});
  EXPECT_EQ(db.Find("Ours")->level, kLevelAdmin);
}

TEST_F(PeerSyncTest, AnAccountMeetsItsUserOnlineHere) {
  TestClient same, other, later;
  TLocalUser* sameSide = test::ConnectAs(beta.ts, same, "Same");
  TLocalUser* otherSide = test::ConnectAs(beta.ts, other, "Other");
  TLocalUser* laterSide = test::ConnectAs(beta.ts, later, "Later");
  ASSERT_TRUE(sameSide && otherSide && laterSide);
  sameSide->OnlineUser->Password = HashPassword("pw");
  otherSide->OnlineUser->Password = HashPassword("guess");
  laterSide->OnlineUser->Password = HashPassword("old");
  beta.s().users->RegisteredUsers.Add(Account("Later", "old", kLevelUser, 100));

  SendAndWait({{8020, AccountRecord(Account("Same", "pw", kLevelAdmin, 10, kUserMuzzled))},
               {8020, AccountRecord(Account("Other", "pw", kLevelModerator, 10))},
               {8020, AccountRecord(Account("Later", "new", kLevelUser, 200))}});

  // The same password: the level is raised, the muzzle copied, and the user told.
  TOnlineUser* u = beta.s().users->OnlineUsers.Find("Same");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Level, kLevelAdmin);
  EXPECT_TRUE(u->UserFlags & kUserMuzzled);
  std::optional<Packet> told = same.ReadUntil(404, beta.ts.pump());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload, "<Server gamma.test> あなたのユーザーレベルをAdmin(3)にしました。");
  // Another password: whoever is online under the name is not the account's owner.
  for (TestClient* gone : {&other, &later}) {
    std::optional<Packet> p = gone->ReadUntil(404, beta.ts.pump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, beta.s().messages.Msg1(msg::KICKMSG2, "gamma.test"));
  }
  EXPECT_TRUE(PumpUntil({&beta}, [&] {
    return !beta.s().users->OnlineUsers.Find("Other") && !beta.s().users->OnlineUsers.Find("Later");
  }));
  EXPECT_EQ(beta.s().users->RegisteredUsers.Find("Later")->password, HashPassword("new"));
  EXPECT_EQ(beta.s().users->RegisteredUsers.Find("Other")->password, HashPassword("pw"));
}

}  // namespace
}  // namespace velkor
