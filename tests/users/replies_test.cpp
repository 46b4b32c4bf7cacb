// The reply helpers: error replies shaped by how the command came, the argument and level
// checks, staff notices by category, the message-of-the-day tokens, and what the watchers
// of a user see when it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/login_support.h"
#include "users/motd.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Packet;
using test::TestClient;
using test::TestServer;

// Sets the dispatch context as if `u` had sent a command through `query`.
void ActAs(Server& s, TOnlineUser* u, uint8_t query) {
  // A null `u` clears both pointers, which lets a test act as a sender that is not logged on. The
  // channel, command and arguments keep what an earlier step left there, so a test that needs them
  // sets them itself.
  s.current.user = u;
  s.current.connection = u ? u->Local : nullptr;
  s.current.query = query;
}

// What the client receives within a few passes (nothing when none arrives).
std::optional<Packet> Next(TestServer& ts, TestClient& c) {
  // Replies wait in the output of each connection, so they are flushed before the client reads. An
  // entry with a negative socket has nothing to write to and is skipped.
  for (TLocalUser* l : ts.server().users->LocalUsers)
    if (l->Socket >= 0) Flush(ts.server(), *l, false);
  // One call takes one packet. A reply that a test leaves unread therefore turns up at the next
  // call for the same client, so the order of the reads must match the order of the sends.
  return c.Read(ts.pump(), 15);
}

TEST(Replies, ErrorReplyFollowsTheSource) {
  struct Case {
    uint8_t query;
    // Handed to ReplyError as its last argument: when true, a user who switched errors off gets no
    // direct reply.
    bool honour;
    bool errorsOff;
    int code;  // 0: nothing arrives
    std::string payload;
  };
  // The second and third rows differ only in `honour`: with errors off, true silences the 404 and
  // false still sends it. The NickServ row has both set and still expects its 205, so the switch
  // does not cover service replies. The service name goes before the text, a channel reply starts
  // with the channel, and commands from a server get nothing whichever way `honour` is set.
  const std::vector<Case> cases = {
      {kQueryClient, true, false, 404, "oops"},
      {kQueryClient, true, true, 0, ""},
      {kQueryClient, false, true, 404, "oops"},
      {kQueryOperServ, true, false, 205, "OperServ oops"},
      {kQueryNickServ, true, true, 205, "NickServ oops"},
      {kQueryChanServ, true, false, 205, "ChanServ oops"},
      {kQueryChannel, true, false, 403, "#room Server oops"},
      {kQueryServer, true, false, 0, ""},
      {kQueryServer, false, false, 0, ""},
      {kQueryServerUser, true, true, 0, ""},
  };
  for (const Case& k : cases) {
    // Each row gets its own server and client, so neither the user flag nor an unread packet can
    // leak into the next row.
    TestServer ts;
    TestClient c;
    TLocalUser* conn = test::ConnectAs(ts, c, "asker");
    ASSERT_NE(conn, nullptr);
    Server& s = ts.server();
    if (k.errorsOff) conn->OnlineUser->UserFlags |= kUserNoErrors;
    ActAs(s, conn->OnlineUser, k.query);
    // Set for all rows, though only the kQueryChannel row expects it in the payload; the others
    // thereby show that a leftover channel name does not reach their replies.
    s.current.channel = "#room";
    ReplyError(s, "oops", k.honour);
    std::optional<Packet> p = Next(ts, c);
    if (k.code == 0) {
      // The cast prints the query as a number, since a uint8_t would be streamed as a character.
      EXPECT_FALSE(p) << int(k.query) << " " << k.honour;
    } else {
      ASSERT_TRUE(p) << int(k.query);
      EXPECT_EQ(p->code, static_cast<uint32_t>(k.code)) << int(k.query);
      EXPECT_EQ(p->payload, k.payload) << int(k.query);
    }
  }
}

TEST(Replies, StandardRefusalsAndChecks) {
  TestServer ts;
  TestClient c;
  TLocalUser* conn = test::ConnectAs(ts, c, "checker");
  ASSERT_NE(conn, nullptr);
  Server& s = ts.server();
  ActAs(s, conn->OnlineUser, kQueryClient);
  // With an empty command name the refusal is the bare text; with "kill" the name and a colon go
  // before it.
  ReplyAccessDenied(s, "", true);
  EXPECT_EQ(Next(ts, c)->payload, "アクセス拒否");
  ReplyAccessDenied(s, "kill", true);
  EXPECT_EQ(Next(ts, c)->payload, "kill: アクセス拒否");
  ReplyUserOffline(s, "ghost", true);
  EXPECT_EQ(Next(ts, c)->payload, "ユーザーghostはオフラインです");
  ReplyNoSuchUser(s, true);
  EXPECT_EQ(Next(ts, c)->payload, "そのようなユーザーはいません");

  // The quoted part counts as one argument and loses its quotes, so this text gives two arguments,
  // not three.
  s.current.cmd.cmd = "one \"two three\"";
  // The count check also splits the command text into current.args, which is why the next line can
  // read them without another call.
  EXPECT_TRUE(CheckArgCount(s, 2));
  EXPECT_EQ(s.current.args, (std::vector<std::string>{"one", "two three"}));
  // The third argument turns the report off. It is on by default, as the same call without it
  // shows two lines further down.
  EXPECT_FALSE(CheckArgCount(s, 3, false));
  EXPECT_FALSE(Next(ts, c)) << "no report asked for";
  EXPECT_FALSE(CheckArgCount(s, 3));
  EXPECT_EQ(Next(ts, c)->payload, "引数の数がおかしいです");
  // Only the source changes here: the same failing check stays silent because its report follows
  // the source rules of ReplyError.
  s.current.query = kQueryServer;
  EXPECT_FALSE(CheckArgCount(s, 3));
  EXPECT_FALSE(Next(ts, c)) << "a linked server gets no error";
  // Put back to a client, otherwise the range and level refusals below would be silent too.
  s.current.query = kQueryClient;

  // Both bounds belong to the range, so 65535 passes and 65536 fails. Text that is not a number
  // fails, while "-1" is judged by the bounds alone: refused from 0 up, accepted from -1 to 1.
  EXPECT_TRUE(ArgInRange("65535", 0, 65535));
  EXPECT_FALSE(ArgInRange("65536", 0, 65535));
  EXPECT_FALSE(ArgInRange("x", 0, 65535));
  EXPECT_FALSE(ArgInRange("-1", 0, 65535));
  EXPECT_TRUE(ArgInRange("-1", -1, 1));
  // The reporting form uses the same text as a wrong argument count, so the client cannot tell the
  // two apart.
  EXPECT_FALSE(CheckArgInRange(s, "65536", 0, 65535));
  EXPECT_EQ(Next(ts, c)->payload, "引数の数がおかしいです");

  EXPECT_TRUE(CheckLevel(s, "x", kLevelUser));
  // The refusal carries the command name in the form ReplyAccessDenied gives it. The passing check
  // above sent nothing, or its packet would be read here instead.
  EXPECT_FALSE(CheckLevel(s, "ban", kLevelModerator));
  EXPECT_EQ(Next(ts, c)->payload, "ban: アクセス拒否");
  // Without a user there is no level to compare, so even the kLevelLeech check must fail rather
  // than read through the null pointer.
  ActAs(s, nullptr, kQueryClient);
  EXPECT_FALSE(CheckLevel(s, "", kLevelLeech));
  EXPECT_FALSE(IsSenderKnown(s));
  EXPECT_FALSE(HasConnection(s));
}

TEST(Replies, FindLocalUserAndSendToUser) {
  TestServer ts;
  TestClient a, b;
  TLocalUser* ca = test::ConnectAs(ts, a, "Alpha");
  TLocalUser* cb = test::ConnectAs(ts, b, "beta");
  ASSERT_TRUE(ca && cb);
  Server& s = ts.server();
  // The lookup ignores case, so "ALPHA" finds the user who logged in as "Alpha". An unknown or
  // empty name gives null, which callers have to check.
  EXPECT_EQ(FindLocalUser(s, "ALPHA"), ca);
  EXPECT_EQ(FindLocalUser(s, "beta"), cb);
  EXPECT_EQ(FindLocalUser(s, "gamma"), nullptr);
  EXPECT_EQ(FindLocalUser(s, ""), nullptr);
  SendToUser(s, cb->OnlineUser, 404, "hi beta");
  // A null recipient is accepted and dropped, so a caller may pass on the result of a failed
  // lookup.
  SendToUser(s, nullptr, 404, "nobody");
  EXPECT_EQ(Next(ts, b)->payload, "hi beta");
  ActAs(s, ca->OnlineUser, kQueryClient);
  // SendStats answers the user in the dispatch context, so ActAs has to come first.
  SendStats(s);
  std::optional<Packet> stats = Next(ts, a);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->code, 214u);
  // The user count is taken from the totals rather than written out; the zeros are files and
  // gigabytes, as neither client shares anything.
  EXPECT_EQ(stats->payload, std::to_string(s.totals.users.total_users) + " 0 0");
}

// 214 gives whole gigabytes of the network's total, counted exactly even for totals a
// floating-point number cannot hold.
TEST(Replies, StatisticsGiveWholeGigabytes) {
  TestServer ts;
  TestClient a;
  TLocalUser* ca = test::ConnectAs(ts, a, "counter");
  ASSERT_NE(ca, nullptr);
  Server& s = ts.server();
  ActAs(s, ca->OnlineUser, kQueryClient);
  struct Case {
    uint32_t users;
    uint64_t files, bytes;
    std::string want;
  };
  // Bytes are divided by 2^30 and rounded down: one byte short of 3 * 2^30 gives 2, the exact
  // value gives 3. In the last row 2^62 - 1 gives 2^32 - 1 = 4294967295, whereas a double would
  // round the total up to 2^62 and give 4294967296.
  for (const Case& k : std::vector<Case>{{7, 123, (3ull << 30) - 1, "7 123 2"},
                                         {8, 5, 3ull << 30, "8 5 3"},
                                         {9, 4000000000ull, (1ull << 62) - 1, "9 4000000000 4294967295"}}) {
    s.totals.users.total_users = k.users;
    s.totals.shares.NetworkFiles = k.files;
    s.totals.shares.NetworkBytes = k.bytes;
    SendStats(s);
    std::optional<Packet> stats = Next(ts, a);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->payload, k.want);
  }
}

TEST(Replies, StaffNoticesSkipUsersAndSwitchedOffCategories) {
  TestServer ts;
  TestClient user, mod, modNoBans, admin;
  ASSERT_NE(test::ConnectAs(ts, user, "plain", 1), nullptr);
  ASSERT_NE(test::ConnectAs(ts, mod, "mod", 2), nullptr);
  TLocalUser* quiet = test::ConnectAs(ts, modNoBans, "quietmod", 2);
  ASSERT_NE(quiet, nullptr);
  ASSERT_NE(test::ConnectAs(ts, admin, "admin1", 3), nullptr);
  // A set bit means the category is switched off, so this moderator misses ban notices only.
  quiet->OnlineUser->UserFlags |= StaffCategoryFlag(kStaffBan);
  Server& s = ts.server();
  NotifyStaff(s, 404, 1, "ban notice", true);
  // The plain user is left out by level and the quiet moderator by the flag, while the other two
  // receive the notice.
  EXPECT_FALSE(Next(ts, user));
  EXPECT_FALSE(Next(ts, modNoBans));
  EXPECT_EQ(Next(ts, mod)->payload, "ban notice");
  EXPECT_EQ(Next(ts, admin)->payload, "ban notice");
  // Another category still reaches the quiet moderator, so the flag mutes one category and not
  // staff notices as a whole.
  NotifyStaff(s, 404, 3, "kill notice", true);
  EXPECT_EQ(Next(ts, modNoBans)->payload, "kill notice");
  // The category table: BAN 5, WALLOP 12, ANNOUNCE 3, MOTD 23.
  EXPECT_EQ(StaffCategoryFlag(1), 1u << 5);
  EXPECT_EQ(StaffCategoryFlag(0), 1u << 12);
  EXPECT_EQ(StaffCategoryFlag(12), 1u << 3);
  EXPECT_EQ(StaffCategoryFlag(17), 1u << 23);
  // The table covers 0 to 17. A number outside it gives an empty mask, which matches no user flag,
  // so such a notice cannot be switched off.
  EXPECT_EQ(StaffCategoryFlag(18), 0u);
  EXPECT_EQ(StaffCategoryFlag(-1), 0u);
}

TEST(Replies, ForwardPayloadHasThePartsPresent) {
  TestServer ts("ServerHandle=77\n");
  Server& s = ts.server();
  s.settings.server_handle = 77;
  // The payload is the code, this server's handle and the name. The last part is added with its
  // blank only when it is not empty, so no trailing blank is sent.
  EXPECT_EQ(ForwardPayload(s, 8014, "bob", ""), "8014 77 bob");
  EXPECT_EQ(ForwardPayload(s, 652, "bob", "1"), "652 77 bob 1");
  EXPECT_EQ(ForwardToServers(s, 8014, "bob", "", nullptr), 0) << "no links";
}

TEST(Motd, TokensAreFilledForTheUser) {
  TestServer ts("Alias=hub1\n");
  TestClient c;
  TLocalUser* conn = test::ConnectAs(ts, c, "bob", 2);
  ASSERT_NE(conn, nullptr);
  Server& s = ts.server();
  // Set by hand so the averages below have known results: 1234567 files over 12 users is
  // 102880.58, shown as 102.880, so the fraction is cut and not rounded.
  s.totals.users.total_users = 12;
  s.totals.shares.LocalFiles = 1234567;
  s.totals.shares.NetworkFiles = 1234567;
  EXPECT_EQ(MotdSubstitute(s, "hi $user$ on $server$ with $users$ users", conn->OnlineUser),
            "hi bob on hub1 with 12 users");
  EXPECT_EQ(MotdSubstitute(s, "plain line", conn->OnlineUser), "plain line");
  EXPECT_EQ(MotdSubstitute(s, "$level$ $levelnum$ $client$ $speed$", conn->OnlineUser),
            "Moderator 2 test client 1.0 56K");
  // Tokens about the user need a user; without one they become "<unknown>" instead of staying in
  // the text.
  EXPECT_EQ(MotdSubstitute(s, "$user$ $level$", nullptr), "<unknown> <unknown>");
  EXPECT_EQ(MotdSubstitute(s, "$files_local_ex$ $version$ build $build$", nullptr), "1.234.567 Velkor 2.3.0 build 103");
  // One local user shares all the files; the network has twelve users.
  EXPECT_EQ(MotdSubstitute(s, "$avgfiles_local$ / $avgfiles$", nullptr), "1.234.567 / 102.880");
}

TEST(Motd, AveragesOverNoUsersAreZero) {
  TestServer ts;
  Server& s = ts.server();
  // Files and bytes stay above zero while the user counts are zero, so each average would divide
  // by zero without a guard.
  s.totals.users.local_users = 0;
  s.totals.users.total_users = 0;
  s.totals.shares.LocalFiles = 50;
  s.totals.shares.LocalBytes = 5ull << 30;
  EXPECT_EQ(MotdSubstitute(s, "$avgfiles_local$ $avggig_local$ $avgfiles$ $avggig$", nullptr), "0 0 0 0");
}

TEST(Motd, RequestWithin30SecondsOfLoginIsIgnored) {
  TestServer ts;
  ts.dir().Write("motd", "line one\n");
  // The server was already started when the file was written, so the lines have to be loaded
  // again.
  LoadMotd(ts.server());
  TestClient c;
  ASSERT_EQ(test::LoginWith(ts, c, 2, test::LoginPayload("reader"))->code, 3u);
  // Reads off what the login itself sends, up to the statistics, so that the reads below see only
  // the answer to 621.
  test::ReadThrough(c, ts, 214);
  c.Send(621, "");
  EXPECT_FALSE(c.Read(ts.pump(), 20));
  // The test clock counts milliseconds, so this moves just past the 30 second limit without a real
  // wait.
  ts.clock().Advance(31000);
  c.Send(621, "");
  std::vector<Packet> lines;
  while (std::optional<Packet> p = c.Read(ts.pump(), 20))
    if (p->code == 621) lines.push_back(*p);
  // Two lines are sent ahead of the file's text, so its single line comes third.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].payload, "line one");
}

TEST(Sessions, WatchersSeeDeparturesAsTheyStoredTheName) {
  TestServer ts;
  TestClient leaver, w1, w2, low;
  TLocalUser* l = test::ConnectAs(ts, leaver, "Mover", 2);
  TLocalUser* c1 = test::ConnectAs(ts, w1, "watch1", 1);
  TLocalUser* c2 = test::ConnectAs(ts, w2, "watch2", 2);
  ASSERT_TRUE(l && c1 && c2);
  // The two watchers store the name in different case. Both must match "Mover", and each notice
  // repeats the watcher's own spelling so that its client can find the entry.
  c1->Hotlist.Append("mover");
  c2->Hotlist.Append("MOVER");
  Server& s = ts.server();
  DisconnectUser(s, *l, "", "", "test", false);
  EXPECT_EQ(Next(ts, w1)->payload, "mover");
  EXPECT_EQ(Next(ts, w2)->payload, "MOVER");
  // A moderator leaves the registered database its account; a plain guest would not.
  EXPECT_NE(s.users->RegisteredUsers.Find("mover"), nullptr);
}

TEST(Sessions, CloakedDepartureIsHiddenFromUsersBelowModerator) {
  TestServer ts;
  TestClient leaver, w1, w2;
  TLocalUser* l = test::ConnectAs(ts, leaver, "hidden", 2);
  TLocalUser* c1 = test::ConnectAs(ts, w1, "lowwatch", 1);
  TLocalUser* c2 = test::ConnectAs(ts, w2, "modwatch", 2);
  ASSERT_TRUE(l && c1 && c2);
  // Set after the login, so only the departure is hidden: the level 1 watcher gets nothing and the
  // level 2 watcher gets the 210.
  l->OnlineUser->UserFlags |= kUserCloaked;
  c1->Hotlist.Append("hidden");
  c2->Hotlist.Append("hidden");
  DisconnectUser(ts.server(), *l, "", "", "test", false);
  EXPECT_FALSE(Next(ts, w1));
  EXPECT_EQ(Next(ts, w2)->code, 210u);
}

TEST(Sessions, LoginIsReportedToHotlistWatchers) {
  TestServer ts("MaxClones=0\n");
  TestClient watcher;
  TLocalUser* w = test::ConnectAs(ts, watcher, "watcher");
  ASSERT_NE(w, nullptr);
  w->Hotlist.Append("Arrival");
  TestClient c;
  ASSERT_EQ(test::LoginWith(ts, c, 2, test::LoginPayload("arrival"))->code, 3u);
  // Skips the packets of the watcher's own login until the 209 arrives. Its payload has the stored
  // "Arrival", although the user logged in as "arrival".
  std::optional<Packet> p = watcher.ReadUntil(209, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "Arrival 4");
}

TEST(Sessions, KickTellsTheUserAndEndsTheConnection) {
  TestServer ts;
  TestClient c;
  TLocalUser* conn = test::ConnectAs(ts, c, "kicked");
  ASSERT_NE(conn, nullptr);
  Server& s = ts.server();
  KickUser(s, conn->OnlineUser, "bye now");
  // The user is gone from the online list at once, while the farewell text is still on its way;
  // the connection closes only after that, as the server goes on running.
  EXPECT_EQ(s.users->OnlineUsers.Find("kicked"), nullptr);
  std::optional<Packet> p = c.Read(ts.pump(), 20);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "bye now");
  EXPECT_TRUE(c.WaitClosed([&] { ts.Advance(1000); }, 20));
  KickUser(s, nullptr, "nothing");
  // The console user cannot be kicked.
  KickUser(s, s.users->ConsoleUser->OnlineUser, "");
  EXPECT_NE(s.users->ConsoleUser->OnlineUser, nullptr);
}

TEST(Sessions, ConsoleLevelUserLeavesNoAccount) {
  TestServer ts;
  Server& s = ts.server();
  // The account is put in beforehand, so its absence at the end shows that the departure removed
  // it. The level 2 user in the watcher test keeps its account.
  TRegisteredUser r;
  r.nick = "rooted";
  s.users->RegisteredUsers.Add(r);
  TestClient c;
  TLocalUser* conn = test::ConnectAs(ts, c, "rooted", 5);
  ASSERT_NE(conn, nullptr);
  DisconnectUser(s, *conn, "", "", "test", true);
  EXPECT_EQ(s.users->RegisteredUsers.Find("rooted"), nullptr);
}

}  // namespace
}  // namespace velkor
