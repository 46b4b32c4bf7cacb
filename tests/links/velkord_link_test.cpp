// Two daemons, each with the other's entry in its "servers" file, link with the challenge,
// list each other, and link again after one of them was restarted.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/text.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/registered.h"

namespace velkor {
namespace {

using test::TempDir;
using test::TestClient;

void Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

class LinkDaemon {
 public:
  LinkDaemon(const TempDir& dir, uint16_t port) : dir_(dir), port_(port) {}
  ~LinkDaemon() { Kill(); }
  void Start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string out = dir_.File("stdout.txt");
      FILE* f = std::freopen(out.c_str(), "a", stdout);
      (void)f;
      ::execl(VELKORD_PATH, "velkord", "-dir", dir_.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // SIGTERM and the orderly end; false when it did not end within 20 seconds.
  bool Stop() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      Idle();
    }
    return false;
  }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // A logged-in client (the login retried while the daemon starts).
  bool Login(TestClient& c, const std::string& nick, const std::string& password) {
    for (int i = 0; i < 200; ++i) {
      if (c.Connect(port_)) {
        c.Send(2, nick + " " + password + " 6699 \"test 1.0\" 4");
        std::optional<test::Packet> p = c.Read(Idle, 250);
        while (p && p->code != 3 && p->code != 0) p = c.Read(Idle, 250);
        if (p && p->code == 3) return true;
        c.Close();
      }
      Idle();
    }
    return false;
  }

 private:
  const TempDir& dir_;
  uint16_t port_;
  pid_t pid_ = -1;
};

// The servers the client's server lists (10112), as "first second" pairs.
std::vector<std::string> Links(TestClient& c) {
  c.Send(10112, "");
  std::vector<std::string> out;
  for (;;) {
    std::optional<test::Packet> p = c.ReadUntil(10112, Idle, 250);
    if (!p || p->payload.empty()) return out;
    out.push_back(p->payload);
  }
}

bool ListsUntil(TestClient& c, const std::vector<std::string>& wanted) {
  for (int i = 0; i < 250; ++i) {
    if (Links(c) == wanted) return true;
    Idle();
  }
  return false;
}

struct PeerEntry {
  std::string name;
  uint16_t port;
  std::string mine, theirs;  // the link passwords
};

void Configure(const TempDir& dir, uint16_t port, const std::string& name, int handle, const std::string& op,
               const std::vector<PeerEntry>& peers, const std::string& boss = "boss") {
  dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port) +
                          "\nSocketsInterface=127.0.0.1\nReportHost=" + name + "\nServerHandle=" + std::to_string(handle) +
                          "\nMaxClones=100\n[Console]\nUser=" + op + "\n");
  std::string servers = "# Version 2\n";
  for (const PeerEntry& p : peers)
    servers += p.name + " " + std::to_string(p.port) + " " + p.mine + " " + p.theirs + " 1 3 0 \"\" 127.0.0.1 \"\"\n";
  dir.Write("servers", servers);
  dir.Write("users", "# VERSION 3\n" + boss + " " + HashPassword("bosspass") + " 3 0 0 127.0.0.1 0 0\n");
}

// The nicks of a channel's members as the client's server lists them (830).
std::vector<std::string> ChannelMembers(TestClient& c, const std::string& channel) {
  c.Send(830, channel);
  std::vector<std::string> out;
  for (;;) {
    std::optional<test::Packet> p = c.Read(Idle, 250);
    if (!p || p->code == 830) break;
    if (p->code != 825) continue;
    std::vector<std::string> f = SplitArgs(p->payload);
    if (f.size() > 1) out.push_back(f[1]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VelkordLinks, TwoDaemonsLinkWithTheChallengeListEachOtherAndLinkAgainAfterARestart) {
  TempDir da, db;
  const uint16_t pa = test::FreePort(), pb = test::FreePort();
  Configure(da, pa, "a.local", 11, "OpA", {{"b.local", pb, "atob", "btoa"}});
  Configure(db, pb, "b.local", 22, "OpB", {{"a.local", pa, "btoa", "atob"}});
  LinkDaemon a(da, pa), b(db, pb);
  a.Start();
  b.Start();
  TestClient boss, watcher;
  ASSERT_TRUE(a.Login(boss, "boss", "bosspass"));
  ASSERT_TRUE(b.Login(watcher, "watcher", "any"));

  boss.Send(10100, "b.local");
  const std::string ab = "a.local 0 b.local " + std::to_string(pb) + " 1";
  const std::string ba = "b.local 0 a.local " + std::to_string(pa) + " 1";
  EXPECT_TRUE(ListsUntil(boss, {ab}));
  EXPECT_TRUE(ListsUntil(watcher, {ba}));

  // b stops: it says good-bye, and a lists nobody.
  ASSERT_TRUE(b.Stop());
  EXPECT_TRUE(ListsUntil(boss, {}));

  b.Start();
  TestClient again;
  ASSERT_TRUE(b.Login(again, "again", "any"));
  boss.Send(10100, "b.local");
  EXPECT_TRUE(ListsUntil(boss, {ab}));
  EXPECT_TRUE(ListsUntil(again, {ba}));
  EXPECT_TRUE(a.Stop());
  EXPECT_TRUE(b.Stop());
  EXPECT_NE(da.Read("servers").find("b.local " + std::to_string(pb) + " atob btoa 1 3 0"), std::string::npos);
}

// Three daemons in a line, a - b - c: users logged in and a channel joined on every server
// before the links come up; the state exchanges carry them, and every server lists the same
// members and gives the same network figures.
TEST(VelkordLinks, ThreeDaemonsInALineShowTheSameUsersChannelsAndFigures) {
  TempDir da, db, dc;
  const uint16_t pa = test::FreePort(), pb = test::FreePort(), pc = test::FreePort();
  Configure(da, pa, "a.local", 11, "OpA", {{"b.local", pb, "ab", "ba"}}, "bossa");
  Configure(db, pb, "b.local", 22, "OpB", {{"a.local", pa, "ba", "ab"}, {"c.local", pc, "bc", "cb"}});
  Configure(dc, pc, "c.local", 33, "OpC", {{"b.local", pb, "cb", "bc"}}, "bossc");
  LinkDaemon a(da, pa), b(db, pb), c(dc, pc);
  a.Start();
  b.Start();
  c.Start();
  TestClient bossa, bossc, ann, bea, cid;
  ASSERT_TRUE(a.Login(bossa, "bossa", "bosspass"));
  ASSERT_TRUE(c.Login(bossc, "bossc", "bosspass"));
  ASSERT_TRUE(a.Login(ann, "Ann", "any"));
  ASSERT_TRUE(b.Login(bea, "Bea", "any"));
  ASSERT_TRUE(c.Login(cid, "Cid", "any"));
  for (TestClient* u : {&ann, &bea, &cid}) {
    u->Send(400, "#line");
    ASSERT_TRUE(u->ReadUntil(409, Idle, 250));
  }

  bossa.Send(10100, "b.local");
  ASSERT_TRUE(ListsUntil(bossa, {"a.local 0 b.local " + std::to_string(pb) + " 1"}));
  bossc.Send(10100, "b.local");
  const std::vector<std::string> fromA = {"a.local 0 b.local " + std::to_string(pb) + " 1",
                                          "b.local 0 c.local " + std::to_string(pc) + " 1"};
  ASSERT_TRUE(ListsUntil(bossa, fromA));

  const std::vector<std::string> everyone = {"Ann", "Bea", "Cid"};
  for (TestClient* u : {&ann, &bea, &cid}) {
    std::vector<std::string> members;
    for (int i = 0; i < 250 && members != everyone; ++i, Idle()) members = ChannelMembers(*u, "#line");
    EXPECT_EQ(members, everyone);
  }
  // Five users in the network (the operators are not counted). a's figures reach c with a's
  // report of the minute: the state exchange tells c only of a's existence.
  std::vector<std::string> figures(3);
  for (int i = 0; i < 400 && figures != std::vector<std::string>(3, "5 0 0"); ++i) {
    TestClient* users[] = {&ann, &bea, &cid};
    for (size_t k = 0; k < 3; ++k) {
      users[k]->Send(214, "");
      std::optional<test::Packet> p = users[k]->ReadUntil(214, Idle, 250);
      figures[k] = p ? p->payload : "";
    }
    for (int pause = 0; pause < 10; ++pause) Idle();
  }
  EXPECT_EQ(figures, std::vector<std::string>(3, "5 0 0"));
  cid.Send(205, "Ann across two links");
  std::optional<test::Packet> got = ann.ReadUntil(205, Idle, 250);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Cid across two links");

  EXPECT_TRUE(a.Stop());
  EXPECT_TRUE(b.Stop());
  EXPECT_TRUE(c.Stop());
}

}  // namespace
}  // namespace velkor
