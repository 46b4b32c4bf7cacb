// Logins over loopback with the real login commands: guests, accounts, new nicknames, the
// greeting in its order, ghosts, and every refusal of codes 2 and 6 in the order the checks
// run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "net/dispatch.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/login_support.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/users.h"
#include "admin/admin.h"

namespace velkor {
namespace {

using test::LoginPayload;
using test::LoginWith;
using test::Packet;
using test::ReadThrough;
using test::TestClient;
using test::TestServer;

// Adds an account with the hashed password, the form the tests compare stored passwords with.
// Deleting first lets a second call for the same nickname replace the account.
void Register(Server& s, const std::string& nick, const std::string& password, int level = 1) {
  TRegisteredUser u;
  u.nick = nick;
  u.password = HashPassword(password);
  u.level = level;
  s.users->RegisteredUsers.Delete(nick);
  s.users->RegisteredUsers.Add(u);
}

TEST(Login, GuestGetsGreetingInOrder) {
  TestServer ts("Alias=hub1\n");
  ts.dir().Write("motd", "Welcome $user$ to $server$\n\n;hidden line\nusers: $users$\n");
  // The file is written after the server was set up, so it has to be loaded by hand.
  LoadMotd(ts.server());
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, LoginPayload("bob"));
  // Reading stops at 214, the last packet of the greeting, and keeps it.
  std::vector<Packet> got = ReadThrough(c, ts, 214);
  std::vector<std::pair<uint32_t, std::string>> seen;
  for (const Packet& p : got) seen.emplace_back(p.code, p.payload);
  std::vector<std::pair<uint32_t, std::string>> want = {
      {3, "anon@hub1"},
      {621, "VERSION Velkor 2.3.0.103 非公式日本語バージョン"},
      {621, "SERVER hub1"},
      {621, "Welcome bob to hub1"},
      {621, ""},
      // The message of the day goes out before the user is counted.
      {621, "users: 0"},
      {751, "server"},
      {214, "1 0 0"},
  };
  // Comparing the whole list catches a missing, extra or misplaced packet. The line starting with
  // a semicolon must not appear, while the blank line of the file still goes out as an empty 621.
  EXPECT_EQ(seen, want);
  // The user logged in as bob; finding BOB shows that lookups ignore letter case.
  TOnlineUser* u = ts.server().users->OnlineUsers.Find("BOB");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->DataPort, 6699);
  EXPECT_EQ(u->Speed, 4);
  EXPECT_EQ(u->Client, "test client 1.0");
  EXPECT_EQ(ts.server().totals.users.local_users, 1u);
}

TEST(Login, UserWhoSwitchedTheMotdOffGetsNoMotdLines) {
  TestServer ts;
  ts.dir().Write("motd", "line\n");
  LoadMotd(ts.server());
  TRegisteredUser u;
  u.nick = "quiet";
  u.password = HashPassword("pw");
  // Bit 23 of the account's flags turns the message off. The VERSION and SERVER lines share code
  // 621 and disappear with it, which is why the loop accepts no 621 at all.
  u.flags = 1u << 23;
  ts.server().users->RegisteredUsers.Add(u);
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, LoginPayload("quiet"));
  for (const Packet& p : ReadThrough(c, ts, 214)) EXPECT_NE(p.code, 621u) << p.payload;
}

TEST(Login, RegisteredAccountNeedsItsPassword) {
  TestServer ts;
  Register(ts.server(), "alice", "secret", 2);
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("alice", "wrong"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
    EXPECT_EQ(p->payload, "パスワードが正しくありません");
    // The server closes a refused connection only after some time, so the callback moves its clock
    // on by a second at a time.
    EXPECT_TRUE(c.WaitClosed([&] { ts.Advance(1000); }, 20));
  }
  ts.server().users->RefusedAddresses.clear();
  TestClient c;
  std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("ALICE", "secret"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 3u);
  // A moderator is told its level; the account's level and letter case of the login stay.
  std::optional<Packet> level = c.ReadUntil(404, ts.pump());
  ASSERT_TRUE(level);
  EXPECT_EQ(level->payload, "<Server localhost> あなたのユーザーレベルをModerator(2)にしました。");
  TOnlineUser* u = ts.server().users->OnlineUsers.Find("alice");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Level, 2);
  // The online record takes the nickname as typed at login, not as the account spells it.
  EXPECT_EQ(u->Nick, "ALICE");
}

TEST(Login, BlankPasswordAccountTakesAnyPasswordAndKeepsTheNewOne) {
  TestServer ts;
  TRegisteredUser r;
  // No password is set on this account, only a flag. That is the state in which the first login
  // may choose the password.
  r.nick = "muted";
  r.flags = kUserMuzzled;
  ts.server().users->RegisteredUsers.Add(r);
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("muted", "fresh"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->code, 3u);
    ReadThrough(c, ts, 214);
  }
  ts.Pump(20);  // the client left: its account now holds the password of that login
  ASSERT_EQ(ts.server().users->OnlineUsers.Find("muted"), nullptr);
  const TRegisteredUser* stored = ts.server().users->RegisteredUsers.Find("muted");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->password, HashPassword("fresh"));
  // Storing the new password must not lose what the account already held, here the muzzle.
  EXPECT_EQ(stored->flags & kUserMuzzled, kUserMuzzled);
}

TEST(Login, NewUserRegistersAndIsStoredWhenRegisteredOnly) {
  // Both settings are needed: with RegisteredOnly alone, code 6 is turned away before its payload
  // is read, as a later test shows.
  TestServer ts("RegisteredOnly=1\nAllowRegister=1\n");
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 6, LoginPayload("newbie", "pw1"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 3u);
    std::vector<Packet> rest = ReadThrough(c, ts, 214);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().code, 214u);
  }
  // The client went out of scope; pumping lets the server notice that before the account is looked
  // up.
  ts.Pump(20);
  ASSERT_NE(ts.server().users->RegisteredUsers.Find("newbie"), nullptr);
  // The account exists now: code 6 refuses the name, code 2 wants the password.
  ts.server().users->RefusedAddresses.clear();
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 6, LoginPayload("newbie", "pw1"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, "そのニックネームはすでに登録されています");
  }
  ts.server().users->RefusedAddresses.clear();
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("newbie", "pw2"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, "パスワードが正しくありません");
  }
  ts.server().users->RefusedAddresses.clear();
  TestClient c;
  std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("newbie", "pw1"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 3u);
}

TEST(Login, PlainGuestLeavesNoAccount) {
  TestServer ts;
  {
    TestClient c;
    ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("passer"))->code, 3u);
  }
  // The same steps as for a new user, but through code 2 on an open server: after the user leaves,
  // neither an online record nor an account may remain.
  ts.Pump(20);
  EXPECT_EQ(ts.server().users->OnlineUsers.Find("passer"), nullptr);
  EXPECT_EQ(ts.server().users->RegisteredUsers.Find("passer"), nullptr);
  EXPECT_EQ(ts.server().totals.users.local_users, 0u);
}

TEST(Login, SecondLoginOfOnlineNickIsAGhost) {
  TestServer ts("MaxClones=0\n");
  TestClient first;
  ASSERT_EQ(LoginWith(ts, first, 2, LoginPayload("holder"))->code, 3u);
  // Empties the first client's greeting, so that what it reads later comes from the second login.
  ReadThrough(first, ts, 214);
  TestClient second;
  std::optional<Packet> p = LoginWith(ts, second, 2, LoginPayload("HOLDER"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 0u);
  EXPECT_EQ(p->payload, "そのニックネームはすでにログインしています");
  // The user who holds the nickname gets an empty 748 when someone else tries it, and stays
  // online; the user count must remain at one.
  std::optional<Packet> warn = first.ReadUntil(748, ts.pump());
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->payload, "");
  EXPECT_NE(ts.server().users->OnlineUsers.Find("holder"), nullptr);
  EXPECT_EQ(ts.server().totals.users.local_users, 1u);
}

TEST(Login, LoginTwiceOnOneConnectionIsRefused) {
  TestServer ts;
  TestClient c;
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("twice"))->code, 3u);
  // A different nickname is used on purpose: the refusal must come from the connection being
  // logged in, not from the name being taken.
  c.Send(2, LoginPayload("twice2"));
  std::optional<Packet> p = c.ReadUntil(0, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "すでにログインしています");
}

TEST(Login, LoginThroughAServiceIsRefused) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  // The command is run directly on the server's side of the connection, since the source passed to
  // ProcessCommand is what this test varies. The login has to be placed in current.cmd first,
  // where the command handler reads it.
  TLocalUser* conn = test::ServerSideOf(ts, c);
  ASSERT_NE(conn, nullptr);
  Server& s = ts.server();
  s.current.cmd.id = 2;
  s.current.cmd.cmd = LoginPayload("viaserv");
  ProcessCommand(s, conn, kQueryOperServ);
  std::optional<Packet> p = c.ReadUntil(0, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "アクセス拒否");
  EXPECT_EQ(s.users->OnlineUsers.Find("viaserv"), nullptr);
}

// Payloads as real and broken clients send them.
TEST(Login, PayloadsAreReadOrRefusedWithoutHarm) {
  struct Case {
    std::string payload;
    std::string refusal;  // empty: the login succeeds
    uint16_t port = 0;
  };
  // A data port that is no number or out of range does not refuse the login but is stored as 0:
  // abc, 99999 and -5 all end that way. A bad speed does refuse it, since 11, -1 and fast fall
  // outside 0 to 10. Nicknames of 1 and 20 letters are both refused.
  const std::vector<Case> cases = {
      {"nick1 pass 6699 \"client 1.3\" 0 5201 0", "", 6699},
      {"nick2 pass 0 v2.0 3", "", 0},
      {"nick3 pass abc v2.0 3", "", 0},
      {"nick4 pass 99999 v2.0 3", "", 0},
      {"nick5 pass -5 v2.0 3", "", 0},
      {"", "引数の数がおかしいです"},
      {"nick6", "引数の数がおかしいです"},
      {"nick7 pass 6699 v2.0", "引数の数がおかしいです"},
      {"nick8 pass 6699 v2.0 11", "回線速度が正しくありません"},
      {"nick9 pass 6699 v2.0 -1", "回線速度が正しくありません"},
      {"nick10 pass 6699 v2.0 fast", "回線速度が正しくありません"},
      {"a pass 6699 v2.0 3", "ニックネームが正しくありません: a"},
      {"abcdefghijklmnopqrst pass 6699 v2.0 3", "ニックネームが正しくありません: abcdefghijklmnopqrst"},
      {"n\xC3\xA9 pass 6699 v2.0 3", "ニックネームが正しくありません: n\xC3\xA9"},
      {"operserv pass 6699 v2.0 3", "ニックネームが正しくありません: operserv"},
      {"moderator pass 6699 v2.0 3", "ニックネームが正しくありません: moderator"},
      {"\"bad nick\" pass 6699 v2.0 3", "ニックネームが正しくありません: bad nick"},
      // Checks run in order: the speed is looked at before the nickname.
      {"a pass 6699 v2.0 12", "回線速度が正しくありません"},
      {"nick11 pass 6699 ab 3", "クライアントソフトが正しくありません"},
      {"nick12 pass 6699 \"cl\"ie\"nt\" 3", "クライアントソフトが正しくありません"},
      {"nick13 pass 6699 \"client \xE2\x98\x83\" 3", "クライアントソフトが正しくありません"},
      {"nick14 pass 6699 \"Velkor Console\" 3", "クライアントソフトが正しくありません"},
      // Near the largest payload a client may send.
      {std::string(8100, 'n') + " pw 0 v2.0 3", "ニックネームが正しくありません: " + std::string(8100, 'n')},
      {"nick15 pw 6699 " + std::string(8100, 'c') + " 3", "", 6699},
      {"nick16 " + std::string(8100, 'p') + " 6699 v2.0 3", "", 6699},
  };
  for (uint32_t code : {2u, 6u}) {
    for (const Case& k : cases) {
      // A new server for each case keeps a refusal from blocking the next one, because a refused
      // address would otherwise have to wait.
      TestServer ts;
      TestClient c;
      std::optional<Packet> p = LoginWith(ts, c, code, k.payload);
      ASSERT_TRUE(p) << code << " " << k.payload;
      if (k.refusal.empty()) {
        EXPECT_EQ(p->code, 3u) << code << " " << k.payload << " " << p->payload;
        // Cutting at the first blank is enough here, as no accepted case has a quoted nickname.
        std::string nick = k.payload.substr(0, k.payload.find(' '));
        TOnlineUser* u = ts.server().users->OnlineUsers.Find(nick);
        ASSERT_NE(u, nullptr) << k.payload;
        EXPECT_EQ(u->DataPort, k.port) << k.payload;
      } else {
        EXPECT_EQ(p->code, 0u) << code << " " << k.payload;
        EXPECT_EQ(p->payload, k.refusal) << code << " " << k.payload;
        // The console user is online from the start, so a count of one means that the refused
        // login left nothing behind.
        EXPECT_EQ(ts.server().users->OnlineUsers.Count(), 1u) << "only the console user";
      }
    }
  }
}

TEST(Login, LongClientTextIsCutForTheRecord) {
  TestServer ts;
  TestClient c;
  std::string client(60, 'x');
  ASSERT_EQ(LoginWith(ts, c, 2, "longcl pw 0 " + client + " 3")->code, 3u);
  // An overlong client text is accepted and shortened, not refused: of 60 characters the record
  // keeps the first 32.
  EXPECT_EQ(ts.server().users->OnlineUsers.Find("longcl")->Client, std::string(32, 'x'));
}

// One refusal condition of the checks after the payload: how to bring it about and what the
// client is told. The cases stand in the order the command checks them.
struct Condition {
  const char* name;
  // Runs on a server that is already up, so it changes the live settings and state instead of the
  // configuration text.
  std::function<void(TestServer&)> arrange;
  std::string text;  // the refusal; empty: dropped without a word
};

// Chosen to trip all conditions at once: the nickname matches the ban on mxuser!*, and the client
// text falls under both the WinMX block and the WinMX quota.
constexpr const char* kWinMXLogin = "mxuser pw 6699 \"WinMX v3.31\" 4";

// The holder of the address for the clone limit (a second user from 127.0.0.1).
void AddCloneHolder(TestServer& ts, std::vector<std::unique_ptr<TestClient>>& keep) {
  // The caller owns the client because it must stay connected during the login under test;
  // destroyed here, it would no longer count as a clone.
  keep.push_back(std::make_unique<TestClient>());
  // On failure this returns from the helper only, and the calling test carries on. The assertion
  // also requires the helper to return void.
  ASSERT_NE(test::ConnectAs(ts, *keep.back(), "cloneholder"), nullptr);
}

// The clones entry holds a reference to the caller's vector, so that vector must outlive the
// returned conditions.
std::vector<Condition> LoginConditions(std::vector<std::unique_ptr<TestClient>>& keep) {
  return {
      {"reconnect delay", [](TestServer& ts) { ts.server().users->RefusedAddresses.insert("127.0.0.1"); },
       "再接続が早すぎです！"},
      {"network hub", [](TestServer& ts) { ts.server().settings.network_hub = true; }, "アクセス拒否"},
      {"link set-up", [](TestServer& ts) { ts.server().net.LinkSetupActive = true; },
       "サーバーのリンク処理中です。しばらくしてから接続してください"},
      {"bandwidth", [](TestServer& ts) { ts.server().net.bandwidth.overload = true; },
       "サーバーの帯域が制限を超えています。しばらくしてから接続してください"},
      // The clone holder of the last condition is the one local user of these two.
      {"full", [](TestServer& ts) { ts.server().settings.max_users = 0; }, "このサーバーは満員です (1人のユーザー)"},
      {"memory", [](TestServer& ts) { ts.server().settings.memory_limit = 1; },
       "サーバーのメモリーが不足しています。しばらくしてから接続してください"},
      {"per minute",
       [](TestServer& ts) {
         // Limit and count are equal, so reaching the limit is already enough for a refusal: a
         // fourth login in this minute is one too many.
         ts.server().settings.max_users_per_minute = 3;
         ts.server().totals.users.logins_this_minute = 3;
       },
       "このサーバーは満員です (1人のユーザー)"},
      {"banned",
       [](TestServer& ts) { ts.server().admin->BanList.AddBan("op", "mxuser!*", 0, "spam", ts.server().NowUnix); },
       "あなたはbanされました: spam"},
      {"registered only", [](TestServer& ts) { ts.server().settings.registered_only = true; },
       "このサーバーは登録ユーザー専用です"},
      {"client blocked",
       [](TestServer& ts) {
         ts.server().settings.blocked.winmx_block() = true;
         // Answer 2 picks the built-in text that names the client. The other two values, custom
         // text and silence, have a test of their own below.
         ts.server().settings.blocked.use_custom_message = 2;
       },
       "このサーバーではクライアントソフトWinMX v3.31は使用できません"},
      {"winmx quota",
       [](TestServer& ts) {
         // With a quota of 0 percent even the first WinMX user is over the limit.
         ts.server().settings.blocked.limit_mx = true;
         ts.server().settings.blocked.quota_mx = 0;
       },
       "WinMXのユーザーが多すぎます (上限 0%)"},
      {"clones", [&keep](TestServer& ts) { AddCloneHolder(ts, keep); }, "おなじIPのユーザーが多すぎます"},
  };
}

// For each condition, that one and every later one hold at once: the refusal must be the
// condition's own, so each check comes before all that follow it.
TEST(LoginRefusals, Code2RefusesInOrder) {
  std::vector<std::unique_ptr<TestClient>> keep;
  std::vector<Condition> conditions = LoginConditions(keep);
  for (size_t i = 0; i < conditions.size(); ++i) {
    TestServer ts;
    // For example, the round for the client block also arranges the WinMX quota and the clones,
    // but none of the earlier conditions. If the quota were checked first, its text would come
    // back and the comparison would fail.
    for (size_t j = i; j < conditions.size(); ++j) conditions[j].arrange(ts);
    const std::string& want = conditions[i].text;
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 2, kWinMXLogin);
    ASSERT_TRUE(p) << conditions[i].name;
    EXPECT_EQ(p->code, 0u) << conditions[i].name;
    EXPECT_EQ(p->payload, want) << conditions[i].name;
    EXPECT_EQ(ts.server().users->OnlineUsers.Find("mxuser"), nullptr) << conditions[i].name;
    // Drops this round's clone holder, so that the next round starts with a new server and no
    // client of the old one.
    keep.clear();
  }
}

TEST(LoginRefusals, Code6RefusesInOrder) {
  std::vector<std::unique_ptr<TestClient>> keep;
  std::vector<Condition> all = LoginConditions(keep);
  // Looks a condition up by name, so that its set-up and text are shared with the code 2 test and
  // only the order is written anew.
  auto pick = [&](const char* name) {
    for (const Condition& c : all)
      if (std::string(c.name) == name) return c;
    // Reached only for a misspelt name. The empty condition has no function in it, and calling
    // arrange on it throws std::bad_function_call, so the mistake cannot pass unnoticed.
    return Condition{};
  };
  // Code 6 asks for the account before the hub, and for clones before the client.
  std::vector<Condition> conditions = {
      pick("reconnect delay"),
      {"registered", [](TestServer& ts) { Register(ts.server(), "mxuser", "x"); },
       "そのニックネームはすでに登録されています"},
      pick("network hub"),
      pick("link set-up"),
      pick("bandwidth"),
      pick("full"),
      pick("memory"),
      pick("per minute"),
      pick("banned"),
      pick("clones"),
      pick("client blocked"),
      pick("winmx quota"),
  };
  for (size_t i = 0; i < conditions.size(); ++i) {
    TestServer ts;
    // Arranging from the current condition onwards leaves out the account in all rounds after the
    // second; otherwise its refusal would hide the later ones.
    for (size_t j = i; j < conditions.size(); ++j) conditions[j].arrange(ts);
    const std::string& want = conditions[i].text;
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 6, kWinMXLogin);
    ASSERT_TRUE(p) << conditions[i].name;
    EXPECT_EQ(p->code, 0u) << conditions[i].name;
    EXPECT_EQ(p->payload, want) << conditions[i].name;
    keep.clear();
  }
}

TEST(LoginRefusals, Code6WithRegisteredOnlyRefusesBeforeReadingThePayload) {
  TestServer ts("RegisteredOnly=1\n");
  TestClient c;
  // A payload of one argument would normally be refused for its argument count. Getting the other
  // text shows that the setting is looked at first.
  std::optional<Packet> p = LoginWith(ts, c, 6, "x");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "このサーバーは登録ユーザー専用です");
}

TEST(LoginRefusals, BanWithBanMailNamesTheAddressAndTellsTheStaff) {
  TestServer ts("BanMail=appeal@example.org\n");
  Server& s = ts.server();
  // This ban matches by address instead of nickname: *!127.0.0.* covers a login from loopback
  // under any name.
  s.admin->BanList.AddBan("op", "*!127.0.0.*", 0, "flood", s.NowUnix);
  TestClient mod;
  TLocalUser* m = test::ConnectAs(ts, mod, "watcher", 2);
  ASSERT_NE(m, nullptr);
  s.settings.max_clones = 0;
  TestClient c;
  std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("evil"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "あなたはbanされました: flood (問い合わせ先: appeal@example.org)");
  // Staff see the nickname with its address, the mask that matched and the reason, while the
  // contact address goes to the refused user only.
  std::optional<Packet> notice = mod.ReadUntil(404, ts.pump());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->payload, "evil!127.0.0.1からの接続: *!127.0.0.*はBanされています: flood");
}

TEST(LoginRefusals, RefusedAddressWaitsForTheThreeMinuteCleanUp) {
  TestServer ts;
  {
    TestClient c;
    // The one-letter nickname is refused, and that refusal is what puts the address on the waiting
    // list.
    ASSERT_EQ(LoginWith(ts, c, 2, "a pw 0 v2.0 3")->code, 0u);
  }
  {
    TestClient c;
    EXPECT_EQ(LoginWith(ts, c, 2, LoginPayload("later"))->payload, "再接続が早すぎです！");
  }
  // Seven steps of 30 seconds make 210 seconds, which takes the clock past a three-minute period.
  for (int i = 0; i < 7; ++i) ts.Advance(30000);
  TestClient c;
  EXPECT_EQ(LoginWith(ts, c, 2, LoginPayload("later"))->code, 3u);
}

TEST(LoginRefusals, ReconnectDelayOffForgetsNothingBecauseNothingIsNoted) {
  TestServer ts("ReconnectDelay=0\n");
  {
    TestClient c;
    ASSERT_EQ(LoginWith(ts, c, 2, "a pw 0 v2.0 3")->code, 0u);
  }
  EXPECT_TRUE(ts.server().users->RefusedAddresses.empty());
  TestClient c;
  EXPECT_EQ(LoginWith(ts, c, 2, LoginPayload("later"))->code, 3u);
}

TEST(LoginRefusals, BlockedClientAnswers) {
  struct Case {
    int answer;
    std::string text;
  };
  // UseCustomMessage selects the answer: 0 closes the connection without a word, 1 sends the
  // custom text with $users$ filled in, and 2 sends the built-in text. The pattern evil matches
  // EvilClient 2 despite the capital letter.
  for (const Case& k : std::vector<Case>{{0, ""}, {1, "full: 1 users"}, {2, "このサーバーではクライアントソフトEvilClient 2は使用できません"}}) {
    TestServer ts("[Blocked]\nCustomClient7=evil\nCustomMessage=full: $users$ users\nUseCustomMessage=" +
                  std::to_string(k.answer) + "\n");
    // The count the custom text shows is the network's; one user is already here.
    TestClient other;
    ASSERT_NE(test::ConnectAs(ts, other, "bystander"), nullptr);
    ts.server().settings.max_clones = 0;
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    c.Send(2, LoginPayload("blocked", "pw", "\"EvilClient 2\""));
    if (k.text.empty()) {
      EXPECT_EQ(c.ReadRaw(ts.pump(), 30), "");
      EXPECT_TRUE(c.WaitClosed([&] { ts.Advance(1000); }, 20));
      // The client hears nothing, yet its address is noted like that of any other refused login.
      EXPECT_EQ(ts.server().users->RefusedAddresses.count("127.0.0.1"), 1u);
    } else {
      std::optional<Packet> p = c.ReadUntil(0, ts.pump());
      ASSERT_TRUE(p) << k.answer;
      EXPECT_EQ(p->payload, k.text) << k.answer;
    }
  }
}

// The silent answer still counts as a refusal: the address waits out the three-minute period.
TEST(LoginRefusals, SilentlyDroppedClientsAddressWaitsForTheCleanUp) {
  TestServer ts("MaxClones=0\n[Blocked]\nCustomClient0=evil\nUseCustomMessage=0\n");
  {
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    // Sent directly instead of through LoginWith, which waits for a success or refusal packet that
    // does not come here.
    c.Send(2, LoginPayload("dropped", "pw", "\"EvilClient 2\""));
    EXPECT_EQ(c.ReadRaw(ts.pump(), 30), "");
    EXPECT_TRUE(c.WaitClosed([&] { ts.Advance(1000); }, 20));
  }
  EXPECT_EQ(ts.server().users->OnlineUsers.Find("dropped"), nullptr);
  {
    TestClient c;
    std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("honest"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
    // The second client is an ordinary one, so the refusal can only stem from the address they
    // share.
    EXPECT_EQ(p->payload, "再接続が早すぎです！");
  }
  for (int i = 0; i < 7; ++i) ts.Advance(30000);
  TestClient c;
  EXPECT_EQ(LoginWith(ts, c, 2, LoginPayload("honest"))->code, 3u);
}

TEST(LoginRefusals, StaffAndRegisteredFriendsSkipTheLimits) {
  TestServer ts;
  Server& s = ts.server();
  Register(s, "boss", "pw", 3);
  Register(s, "pal", "pw", 1);
  s.users->FriendsList.Append("pal");
  s.users->FriendsList.Append("stranger");  // a friend without an account proves nothing
  // Three obstacles hold from here on: a full server, a running link set-up and a ban on all of
  // 127.*. The exempt users have to get past each of them.
  s.settings.max_users = 0;
  s.net.LinkSetupActive = true;
  s.admin->BanList.AddBan("op", "*!127.*", 0, "all", s.NowUnix);
  {
    TestClient c;
    // Being staff does not excuse a wrong password, and the answer names the password, not the
    // link set-up.
    EXPECT_EQ(LoginWith(ts, c, 2, LoginPayload("boss", "wrong"))->payload, "パスワードが正しくありません");
  }
  s.users->RefusedAddresses.clear();
  TestClient boss, pal;
  EXPECT_EQ(LoginWith(ts, boss, 2, LoginPayload("boss"))->code, 3u);
  EXPECT_EQ(LoginWith(ts, pal, 2, LoginPayload("pal"))->code, 3u);
  s.users->RefusedAddresses.clear();
  TestClient stranger;
  // This nickname is on the friends list but has no account, so it meets the limits like a guest.
  // The link set-up is the first of the three to be checked and supplies the text.
  EXPECT_EQ(LoginWith(ts, stranger, 2, LoginPayload("stranger"))->payload,
            "サーバーのリンク処理中です。しばらくしてから接続してください");
  // Code 6 knows no exemptions.
  s.users->RefusedAddresses.clear();
  // The name is a friend's, but a code 6 login has no account yet and is refused all the same.
  s.users->FriendsList.Append("newpal");
  TestClient newpal;
  EXPECT_EQ(LoginWith(ts, newpal, 6, LoginPayload("newpal"))->payload,
            "サーバーのリンク処理中です。しばらくしてから接続してください");
}

TEST(LoginRefusals, CloakedStaffLoginNoticesOnlyStaff) {
  TestServer ts("MaxClones=0\n");
  Server& s = ts.server();
  TRegisteredUser r;
  r.nick = "shadow";
  r.password = HashPassword("pw");
  r.level = 2;
  // The account already carries the cloak, so the user is hidden from the moment of login without
  // sending a command for it.
  r.flags = kUserCloaked;
  s.users->RegisteredUsers.Add(r);
  TestClient mod;
  ASSERT_NE(test::ConnectAs(ts, mod, "othermod", 2), nullptr);
  TestClient c;
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("shadow"))->code, 3u);
  bool cloakNotice = false;
  // Reads until nothing more arrives, because other notices may come before or after the one
  // looked for.
  while (std::optional<Packet> p = mod.Read(ts.pump(), 50))
    if (p->code == 404 && p->payload == "shadowが隠れました") cloakNotice = true;
  EXPECT_TRUE(cloakNotice);
  EXPECT_TRUE(s.users->OnlineUsers.Find("shadow")->UserFlags & kUserCloaked);
}

TEST(Login, StaffLoginIsAnnouncedToOtherStaffNotToItself) {
  TestServer ts("MaxClones=0\n");
  Server& s = ts.server();
  Register(s, "newmod", "pw", 2);
  Register(s, "buddy", "pw", 1);
  s.users->FriendsList.Append("buddy");
  TestClient staff;
  ASSERT_NE(test::ConnectAs(ts, staff, "oldmod", 2), nullptr);
  TestClient c;
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("newmod"))->code, 3u);
  std::vector<std::string> toNew, toStaff;
  // The new moderator is told of its own level and nothing else; the wording about newmod in the
  // third person is for the other staff.
  for (const Packet& p : ReadThrough(c, ts, 214))
    if (p.code == 404) toNew.push_back(p.payload);
  TestClient b;
  ASSERT_EQ(LoginWith(ts, b, 2, LoginPayload("buddy"))->code, 3u);
  // Read only after both logins, so the two notices arrive in login order. The friend has level 1
  // and causes no notice about a level, which is why exactly two are expected.
  while (std::optional<Packet> p = staff.Read(ts.pump(), 30))
    if (p->code == 404) toStaff.push_back(p->payload);
  EXPECT_EQ(toNew, (std::vector<std::string>{"<Server localhost> あなたのユーザーレベルをModerator(2)にしました。"}));
  ASSERT_EQ(toStaff.size(), 2u);
  EXPECT_EQ(toStaff[0], "<Server localhost> newmodのユーザーレベルをModerator(2)にしました。");
  EXPECT_EQ(toStaff[1], "友人のbuddyがログインしました (test client 1.0, 127.0.0.1)");
  bool logged = false;
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("User buddy (test client 1.0) logged in from 127.0.0.1") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

TEST(PreLogin, NickCheckAnswers) {
  TestServer ts;
  Register(ts.server(), "taken", "pw");
  TestClient online;
  ASSERT_NE(test::ConnectAs(ts, online, "present"), nullptr);
  struct Case {
    std::string nick;
    uint32_t code;
  };
  // Code 8 means the nickname is free, 9 that it is in use and 10 that it is not valid. An account
  // and a user who is merely online both count as in use, and letter case makes no difference, as
  // TAKEN shows.
  for (const Case& k : std::vector<Case>{{"free1", 8}, {"TAKEN", 9}, {"present", 9}, {"a", 10}, {"", 10},
                                         {"admin", 10}, {"bad!nick", 10}}) {
    // A new connection for each nickname keeps the answers apart, so the first packet read belongs
    // to this check.
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    c.Send(7, k.nick);
    std::optional<Packet> p = c.Read(ts.pump());
    ASSERT_TRUE(p) << k.nick;
    EXPECT_EQ(p->code, k.code) << k.nick;
    EXPECT_EQ(p->payload, "") << k.nick;
  }
}

TEST(PreLogin, PasswordCheck) {
  TestServer ts;
  Register(ts.server(), "acct", "right");
  {
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    c.Send(11, "acct right");
    std::optional<Packet> p = c.Read(ts.pump());
    ASSERT_TRUE(p);
    // A right password is confirmed with 12, whereas a wrong one gets the same refusal text as a
    // failed login.
    EXPECT_EQ(p->code, 12u);
  }
  {
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    c.Send(11, "acct wrong");
    std::optional<Packet> p = c.Read(ts.pump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
    EXPECT_EQ(p->payload, "パスワードが正しくありません");
  }
}

TEST(PreLogin, VersionEchoOnlyOnceLoggedIn) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(4, "before");
  // Sent as a marker: if its answer, 10124, is the first packet to arrive, the code 4 before it
  // was ignored. That avoids waiting for an answer that should not come.
  c.Send(10123, "");
  std::optional<Packet> p = c.Read(ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 10124u);
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("echoer"))->code, 3u);
  c.Send(4, "after 1");
  // The rest of the greeting is still on its way, so the packets before the echo are skipped.
  p = c.ReadUntil(4, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "after 1");
}

TEST(Login, TraceNeverShowsThePassword) {
  // Command logging is on, so the login command itself is traced, password field included unless
  // it is masked.
  TestServer ts("[Log]\nLogCommands=1\n");
  TestClient c;
  ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("tracer", "hunter2"))->code, 3u);
  ts.Pump(5);
  for (const std::string& line : ts.frontend().log_lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(ts.dir().path()))
    if (entry.path().filename().string().rfind("server-", 0) == 0) log += ts.dir().Read(entry.path().filename().string());
  // Proves that the login did reach the log; without this, an empty log would satisfy the password
  // check below.
  EXPECT_NE(log.find("tracer"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

// A tool watching the log can block an address that guesses passwords: each wrong password
// leaves one line with the address and the nickname, in the window and the server log, and
// the password never shows.
TEST(Login, WrongPasswordIsLoggedWithAddressAndNickNeverThePassword) {
  TestServer ts;
  Register(ts.server(), "vault", "right");
  {
    TestClient c;
    ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("vault", "guess-one"))->code, 0u);
  }
  ts.server().users->RefusedAddresses.clear();
  {
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    // The second guess takes the other route, the password check of code 11, which must log the
    // failure in the same way as a login.
    c.Send(11, "vault guess-two");
    ASSERT_EQ(c.Read(ts.pump())->code, 0u);
  }
  ts.server().users->RefusedAddresses.clear();
  {
    TestClient c;  // the right password leaves no such line
    ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("vault", "right"))->code, 3u);
  }
  ts.Pump(5);
  std::vector<std::string> failed;
  for (const std::string& line : ts.frontend().log_lines) {
    // Both wrong passwords begin with guess-, so a single search covers the two of them.
    EXPECT_EQ(line.find("guess-"), std::string::npos) << line;
    if (line.find("Failed login") != std::string::npos) failed.push_back(line);
  }
  // One line for each wrong password and none for the successful login.
  ASSERT_EQ(failed.size(), 2u);
  for (const std::string& line : failed)
    EXPECT_NE(line.find("]: Failed login from 127.0.0.1: wrong password for vault"), std::string::npos) << line;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(ts.dir().path()))
    if (entry.path().filename().string().rfind("server-", 0) == 0) log += ts.dir().Read(entry.path().filename().string());
  // The log file ends its lines with a carriage return and a newline. Including them shows that
  // nothing follows the nickname, such as the password that was tried.
  EXPECT_NE(log.find("Failed login from 127.0.0.1: wrong password for vault\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("guess-"), std::string::npos);
}

}  // namespace
}  // namespace velkor
