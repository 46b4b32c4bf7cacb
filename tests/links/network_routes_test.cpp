// Three servers in a line, alpha - beta - gamma, in one process: a user of alpha and a user of
// gamma are served as if they were on one server (search, browse, the introductions of a
// download, a private message, a channel invitation), congested links shed search and browse
// traffic, a pingall hears from every server, and a hub's lists reach the servers behind its
// new leaf.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "admin/admin.h"
#include "chat/chat.h"
#include "links/link_support.h"
#include "server/server.h"
#include "share/share.h"
#include "users/login_support.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

constexpr const char* kZeros = "00000000000000000000000000000000";

class RoutesTest : public test::ServerLine {
 protected:
  std::optional<Packet> ReadUntil(TestClient& c, uint32_t code) { return c.ReadUntil(code, PumpAll(), 600); }
  // Everything `c` is sent up to and with the first `last`.
  std::vector<Packet> ReadThrough(TestClient& c, uint32_t last) {
    std::vector<Packet> out;
    for (std::optional<Packet> p = c.Read(PumpAll(), 600); p; p = c.Read(PumpAll(), 600)) {
      out.push_back(*p);
      if (p->code == last) break;
    }
    return out;
  }
  static std::vector<std::string> Payloads(const std::vector<Packet>& got, uint32_t code) {
    std::vector<std::string> out;
    for (const Packet& p : got)
      if (p.code == code) out.push_back(p.payload);
    return out;
  }
  // Ann on alpha and Cid on gamma, who shares two songs, log in before the links come up
  // (logins wait while links are set up); then the line is linked and they are known
  // everywhere.
  void AnnAndCid(bool firstMinute = true) {
    ASSERT_TRUE(Login(alpha, ann, "Ann"));
    ASSERT_TRUE(Login(gamma, cid, "Cid"));
    cid.Send(100, "\"C:\\music\\far away song.mp3\" " + std::string(kZeros) + " 4000000 128 44100 250");
    cid.Send(100, "\"C:\\music\\another song.mp3\" " + std::string(kZeros) + " 3000000 192 44100 180");
    ASSERT_TRUE(Until([&] { return User(gamma, "Cid")->SharedCount == 2; }));
    ASSERT_TRUE(LinkLine(firstMinute));
    ASSERT_TRUE(Until([&] {
      TOnlineUser* far = User(alpha, "Cid");
      return far && far->SharedCount == 2 && User(gamma, "Ann");
    }));
  }

  TestClient ann, cid;
};

TEST_F(RoutesTest, AUserOfAlphaFindsAndBrowsesTheFilesOfAUserOfGamma) {
  ASSERT_NO_FATAL_FAILURE(AnnAndCid());

  ann.Send(200, "FILENAME CONTAINS \"far away\" MAX_RESULTS 10");
  std::vector<Packet> found = ReadThrough(ann, 202);
  std::vector<std::string> results = Payloads(found, 201);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rfind("\"C:\\music\\far away song.mp3\" " + std::string(kZeros) + " 4000000 128 44100 250 Cid ", 0),
            0u)
      << results[0];
  EXPECT_EQ(FindLocalUser(alpha.s(), "Ann")->PendingSearches, 0);

  ann.Send(211, "Cid");
  std::vector<Packet> listing = ReadThrough(ann, 213);
  EXPECT_EQ(Payloads(listing, 212).size(), 2u);
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing.back().payload, "Cid 0");
  // gamma logged the browse with the browser's server; beta only relayed it.
  gamma.s().SyncLog();
  bool logged = false;
  for (const std::string& line : gamma.ts.frontend().log_lines) logged |= line.find("alpha.test") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(RoutesTest, ADownloadIsIntroducedAcrossTwoLinks) {
  ASSERT_NO_FATAL_FAILURE(AnnAndCid());
  ann.Send(203, "Cid \"C:\\music\\far away song.mp3\"");
  std::optional<Packet> asked = ReadUntil(cid, 607);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->payload, "Ann \"C:\\music\\far away song.mp3\" 4");
  cid.Send(608, "Ann \"C:\\music\\far away song.mp3\"");
  std::optional<Packet> where = ReadUntil(ann, 204);
  ASSERT_TRUE(where);
  const TOnlineUser* far = User(alpha, "Cid");
  EXPECT_EQ(where->payload, "Cid " + std::to_string(far->IP) + " 6699 \"C:\\music\\far away song.mp3\" " + kZeros + " 4");
  // A refusal travels back the same way.
  ann.Send(203, "Cid \"C:\\music\\another song.mp3\"");
  ASSERT_TRUE(ReadUntil(cid, 607));
  cid.Send(609, "Ann \"C:\\music\\another song.mp3\"");
  std::optional<Packet> refused = ReadUntil(ann, 609);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->payload, "Cid \"C:\\music\\another song.mp3\"");
}

TEST_F(RoutesTest, AMessageAndAnInvitationReachAUserOfGamma) {
  ASSERT_NO_FATAL_FAILURE(AnnAndCid());
  ann.Send(205, "Cid are you there");
  std::optional<Packet> msg = ReadUntil(cid, 205);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->payload, "Ann are you there");

  ann.Send(400, "#far");
  ASSERT_TRUE(ReadUntil(ann, 405));
  ASSERT_TRUE(Until([&] { return gamma.s().chat->channels.Find("#far") != nullptr; }));
  ann.Send(430, "Cid #far");
  std::optional<Packet> invited = ReadUntil(cid, 430);
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->payload.rfind("Ann #far ", 0), 0u) << invited->payload;
  cid.Send(400, "#far");
  ASSERT_TRUE(ReadUntil(cid, 405));
  ASSERT_TRUE(Until([&] {
    const TChannel* ch = alpha.s().chat->channels.Find("#far");
    return ch && ch->Members.size() == 2;
  }));

  // Cid leaves; alpha remembers where Cid was.
  cid.Close();
  ASSERT_TRUE(Until([&] { return !User(alpha, "Cid"); }));
  const TNapCmdExList& gone = alpha.s().users->WhowasCache;
  const int i = gone.FindKey("cid");
  ASSERT_GE(i, 0);
  EXPECT_NE(gone.At(i).data.find(" gamma.test "), std::string::npos) << gone.At(i).data;
}

TEST_F(RoutesTest, APingallHearsFromEveryServer) {
  TestClient mod;
  ASSERT_TRUE(Login(alpha, mod, "Mod"));
  SetUserLevel(alpha.s(), *User(alpha, "Mod"), kLevelModerator);
  ASSERT_TRUE(LinkLine());
  mod.Send(400, "#ops");
  ASSERT_TRUE(ReadUntil(mod, 405));
  mod.Send(402, "#ops >server pingall");
  std::set<std::string> pongs;
  while (pongs.size() < 3) {
    std::optional<Packet> p = ReadUntil(mod, 403);
    if (!p) break;
    const std::string::size_type at = p->payload.find("Pong from ");
    if (at != std::string::npos) pongs.insert(p->payload.substr(at + 10, p->payload.find(':', at) - at - 10));
  }
  EXPECT_EQ(pongs, (std::set<std::string>{"alpha.test", "beta.test", "gamma.test"}));

  // A user's ping of a server by name is answered by that server, two links away.
  gamma.s().settings.log.server_commands = true;
  mod.Send(750, "gamma.test 12345");
  std::optional<Packet> answer = ReadUntil(mod, 750);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, "gamma.test 12345");
  // gamma's server log has the ping it ran for Mod.
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(gamma.ts.program_dir())) {
    if (e.path().filename().string().rfind("server-", 0) != 0) continue;
    std::ifstream in(e.path());
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("[750] \"Mod gamma.test 12345\""), std::string::npos);
}

TEST_F(RoutesTest, ASearchIsNotSentWhileEveryLinkIsYoung) {
  ASSERT_NO_FATAL_FAILURE(AnnAndCid(false));
  // Every link of alpha is in its first minute: nothing is forwarded.
  ann.Send(200, "FILENAME CONTAINS \"far away\"");
  std::vector<Packet> alone = ReadThrough(ann, 202);
  EXPECT_TRUE(Payloads(alone, 201).empty());
  EXPECT_EQ(beta.s().share->counters.searches_remote, 0u);
  EXPECT_EQ(FindLocalUser(alpha.s(), "Ann")->PendingSearches, 0);
}

TEST_F(RoutesTest, ResultsAndBrowsesAreShedTowardACongestedLink) {
  ASSERT_NO_FATAL_FAILURE(AnnAndCid());
  // beta's link to alpha counts as young again: beta passes the search on (it does not shed
  // requests here), and the results gamma sends for Ann end at beta.
  beta.s().settings.drop_search_requests = false;
  beta.Find("alpha.test")->Mark = beta.s().NowTick;
  ann.Send(200, "FILENAME CONTAINS \"far away\"");
  std::vector<Packet> got = ReadThrough(ann, 202);
  EXPECT_TRUE(Payloads(got, 201).empty());
  EXPECT_EQ(gamma.s().share->counters.results_outgoing, 1u);
  EXPECT_EQ(FindLocalUser(alpha.s(), "Ann")->PendingSearches, 0);

  // alpha's own link counts as young: a browse of Cid is refused at once, and without
  // drop_browse_requests it goes out.
  alpha.Find("beta.test")->Mark = alpha.s().NowTick;
  ann.Send(211, "Cid");
  std::vector<Packet> refused = ReadThrough(ann, 213);
  EXPECT_TRUE(Payloads(refused, 212).empty());
  EXPECT_EQ(refused.back().payload, "Cid");
  alpha.s().settings.drop_browse_requests = false;
  beta.Find("alpha.test")->Mark = beta.s().NowTick - 60001;
  ann.Send(211, "Cid");
  std::vector<Packet> listed = ReadThrough(ann, 213);
  EXPECT_EQ(Payloads(listed, 212).size(), 2u);
}

TEST_F(RoutesTest, AHubsListsReachEveryServerBehindItsNewLeaf) {
  // beta and gamma are linked; alpha, a hub with SyncBans and SyncRegistered, then accepts
  // beta: gamma, behind beta, ends with the hub's lists too, and alpha keeps its own.
  alpha.s().settings.hub_syncban = alpha.s().settings.hub_syncreg = true;
  const uint32_t now = alpha.s().NowUnix;
  TBan ban;
  ban.nick = "hubbed";
  ban.ip = "*";
  ban.time = now - 10;
  alpha.s().admin->BanList.Add(ban);
  TRegisteredUser account;
  account.nick = "Member";
  account.password = HashPassword("m");
  account.level = kLevelModerator;
  alpha.s().users->RegisteredUsers.Add(account);
  TBan old = ban;
  old.nick = "old";
  for (LinkNode* n : {&beta, &gamma}) {
    n->s().admin->BanList.Add(old);
    TRegisteredUser own = account;
    own.nick = "Own" + n->name().substr(0, 1);
    n->s().users->RegisteredUsers.Add(own);
  }
  gamma.Console(10100, "beta.test");
  ASSERT_TRUE(Until([&] { return gamma.LoggedIn("beta.test") && beta.LoggedIn("gamma.test"); }));
  Settle();
  beta.Console(10100, "alpha.test");
  ASSERT_TRUE(Until([&] { return gamma.LoggedIn("alpha.test") && alpha.LoggedIn("gamma.test"); }));
  Settle();
  for (LinkNode* n : {&beta, &gamma}) {
    const TBanList& bans = n->s().admin->BanList;
    EXPECT_EQ(bans.Count(), 1u) << n->name();
    EXPECT_GE(bans.IndexOf("hubbed", "*"), 0) << n->name();
    EXPECT_EQ(n->s().users->RegisteredUsers.Count(), 1u) << n->name();
    EXPECT_TRUE(n->s().users->RegisteredUsers.Find("Member")) << n->name();
  }
  EXPECT_EQ(alpha.s().admin->BanList.Count(), 1u);
  EXPECT_EQ(alpha.s().users->RegisteredUsers.Count(), 1u);
}

// A linked server that never answers a search: the searcher gets its end of search once the
// remote-search time-out has passed, and not before.
TEST(RemoteSearchTimeOut, ASearchNobodyAnswersEndsWithTheTimeOut) {
  LinkNode beta{"beta.test", 202, "BetaOp"};
  TServer& gamma = AddServer(beta.s(), "gamma.test", 8888);
  gamma.AuthType = 1;
  gamma.RemotePassword = "secret";
  TestClient bea;
  std::optional<Packet> in = test::LoginWith(beta.ts, bea, 2, test::LoginPayload("Bea"));
  ASSERT_TRUE(in && in->code == 3);
  test::FakePeer peer(beta);
  ASSERT_TRUE(peer.Login("gamma.test", 303, "GammaOp", "secret"));
  beta.ts.Advance(60001);  // the link's first minute

  bea.Send(200, "FILENAME CONTAINS \"song\"");
  std::optional<Packet> asked = peer.ReadUntil(8003);
  while (asked && asked->payload.rfind("200 202 Bea ", 0) != 0) asked = peer.ReadUntil(8003);
  ASSERT_TRUE(asked);
  const auto timeout = static_cast<uint32_t>(beta.s().settings.timeout_remote_search);
  // The clock moves in steps, Bea taking what the server sends meanwhile (a client that
  // takes nothing for long is dropped); nothing ends the search before its time-out.
  bool ended = false;
  for (uint32_t waited = 0; waited + 5000 < timeout && !ended; waited += 5000) {
    beta.ts.Advance(5000);
    for (std::optional<Packet> p = bea.Read(beta.ts.pump(), 5); p && !ended; p = bea.Read(beta.ts.pump(), 5))
      ended = p->code == 202;
  }
  EXPECT_FALSE(ended) << "the search ended before its time-out";
  beta.ts.Advance(10000);
  ASSERT_TRUE(bea.ReadUntil(202, beta.ts.pump()));
  EXPECT_EQ(FindLocalUser(beta.s(), "Bea")->PendingSearches, 0);
}

}  // namespace
}  // namespace velkor
