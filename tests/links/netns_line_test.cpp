// Three velkord processes, each in a network namespace of its own, linked in a line
// (a - b - c) across real interfaces: cut b off with nftables and a and c drop b's side within
// the link time-out; heal the cut and they relink by themselves until all three see the same
// users and channel members again. A second run puts 100 ms of delay on the a - b link
// (vde_switch and wirefilter) and a search across it still ends within its time-out.
//
// Needs root (namespaces, interfaces, nftables); skipped otherwise. The link time-out here
// is the kernel's TCP keep-alive of the links' sockets, shortened inside the namespaces so
// that a dead peer is found within seconds. Everything the test makes is removed at its end.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_client.h"
#include "support/test_server.h"
#include "users/registered.h"

namespace velkor {
namespace {

using test::Packet;
using test::TempDir;
using test::TestClient;
using Clock = std::chrono::steady_clock;

void Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool Have(const std::string& tool) { return Sh("command -v " + tool); }

// Why the test cannot run here; empty when it can.
std::string Missing(const std::vector<std::string>& tools) {
  if (::geteuid() != 0) return "needs root (network namespaces, veth pairs, a bridge and nftables)";
  for (const std::string& t : tools)
    if (!Have(t)) return "needs " + t + " (scripts/install-deps.sh installs it)";
  return {};
}

// Runs `fn` with the calling thread in the named network namespace; a socket made meanwhile
// stays in it.
bool InNamespace(const std::string& ns, const std::function<void()>& fn) {
  const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (ok) {
    fn();
    ok = ::setns(self, CLONE_NEWNET) == 0;
  }
  if (self >= 0) ::close(self);
  if (target >= 0) ::close(target);
  return ok;
}

constexpr uint16_t kPort = 8888;

// One server: its namespace, folder, address and process.
struct Node {
  explicit Node(std::string n) : name(std::move(n)) {}
  std::string name;  // a.test ...
  std::string ns;
  int handle = 0;
  TempDir dir;
  pid_t pid = -1;

  void Start() {
    pid = ::fork();
    if (pid == 0) {
      const int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY);
      if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) ::_exit(126);
      std::string out = dir.File("stdout.txt");
      FILE* f = std::freopen(out.c_str(), "a", stdout);
      (void)f;
      ::execl(VELKORD_PATH, "velkord", "-dir", dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i) Idle();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // A client of this server over the namespace's own loopback, logged in (retried while the
  // daemon starts).
  bool Login(TestClient& c, const std::string& nick, const std::string& password) {
    for (int i = 0; i < 250; ++i) {
      bool connected = false;
      if (!InNamespace(ns, [&] { connected = c.Connect(kPort); })) return false;
      if (connected) {
        c.Send(2, nick + " " + password + " 6699 \"test 1.0\" 4");
        std::optional<Packet> p = c.Read(Idle, 250);
        while (p && p->code != 3 && p->code != 0) p = c.Read(Idle, 250);
        if (p && p->code == 3) return true;
        c.Close();
      }
      Idle();
    }
    return false;
  }
};

// The members of a channel as the client's server lists them (830), in arrival order.
std::vector<std::string> Members(TestClient& c, const std::string& channel) {
  c.Send(830, channel);
  std::vector<std::string> out;
  for (std::optional<Packet> p = c.Read(Idle, 250); p; p = c.Read(Idle, 250)) {
    if (p->code == 830) return out;
    if (p->code != 825) continue;
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t next; (next = p->payload.find(' ', at)) != std::string::npos; at = next + 1)
      f.push_back(p->payload.substr(at, next - at));
    if (f.size() >= 2) out.push_back(f[1]);
  }
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Polls until the channel lists exactly `wanted` (each once), at most `limit`.
::testing::AssertionResult MembersBecome(TestClient& c, const std::string& channel,
                                         const std::vector<std::string>& wanted, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  std::vector<std::string> seen;
  while (Clock::now() < end) {
    seen = Members(c, channel);
    if (Sorted(seen) == Sorted(wanted)) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::string list;
  for (const std::string& m : seen) list += " " + m;
  return ::testing::AssertionFailure() << "the members were" << list;
}

class NamespaceLineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Node* n : {&a, &b, &c}) n->Stop();
    if (HasFailure())
      for (Node* n : {&a, &b, &c}) std::cerr << "---- " << n->name << "\n" << n->dir.Read("stdout.txt");
    for (const std::string& d : daemons_) Sh("kill $(cat " + d + ")");
    for (const std::string& ns : namespaces_) Sh("ip netns delete " + ns);
  }

  std::string Ns(const std::string& tag) {
    const std::string ns = "vk" + tag + std::to_string(::getpid());
    namespaces_.push_back(ns);
    return ns;
  }
  bool MakeNamespace(Node& n, const std::string& tag) {
    n.ns = Ns(tag);
    const std::string x = "ip netns exec " + n.ns + " ";
    // The link time-out: a peer that stopped answering is found within about 15 seconds.
    return Sh("ip netns add " + n.ns) && Sh("ip -n " + n.ns + " link set lo up") &&
           Sh(x + "sysctl -qw net.ipv4.tcp_keepalive_time=5") && Sh(x + "sysctl -qw net.ipv4.tcp_keepalive_intvl=2") &&
           Sh(x + "sysctl -qw net.ipv4.tcp_keepalive_probes=3") && Sh(x + "sysctl -qw net.ipv4.tcp_retries2=5");
  }
  // A veth pair from the node's namespace to the bridge, with the node's address on it.
  bool Plug(Node& n, const std::string& address, const std::string& port) {
    return Sh("ip -n " + bridge_ + " link add " + port + " type veth peer name eth0 netns " + n.ns) &&
           Sh("ip -n " + bridge_ + " link set " + port + " master br0 up") &&
           Sh("ip -n " + n.ns + " addr add " + address + "/24 dev eth0") && Sh("ip -n " + n.ns + " link set eth0 up");
  }
  bool MakeBridge() {
    bridge_ = Ns("S");
    return Sh("ip netns add " + bridge_) && Sh("ip -n " + bridge_ + " link add br0 type bridge") &&
           Sh("ip -n " + bridge_ + " link set br0 up");
  }
  // a and c link to b, each relinking a minute after its link went; b links to nobody.
  void Configure(Node& n, int handle, const std::vector<std::pair<Node*, std::string>>& peers, int relink) {
    n.handle = handle;
    // Every client of the test comes from the namespace's loopback.
    n.dir.Write("config", "[Server]\nPorts=" + std::to_string(kPort) + "\nReportHost=" + n.name +
                              "\nServerHandle=" + std::to_string(handle) +
                              "\nCPUDisable=1\nMaxClones=20\nReconnectDelay=0\n[Console]\nUser=Op" +
                              std::to_string(handle) + "\n");
    std::string servers = "# Version 2\n";
    for (const auto& [peer, address] : peers)
      servers += peer->name + " " + std::to_string(kPort) + " linkpw linkpw 1 3 " + std::to_string(relink) + " \"\" " +
                 address + " \"\"\n";
    n.dir.Write("servers", servers);
    n.dir.Write("users", "# VERSION 3\nboss " + HashPassword("bosspass") + " 3 0 0 127.0.0.1 0 0\n");
  }
  bool Cut(Node& n) {
    const std::string x = "ip netns exec " + n.ns + " nft ";
    return Sh(x + "add table inet vkcut") &&
           Sh(x + "'add chain inet vkcut in { type filter hook input priority 0 ; }'") &&
           Sh(x + "'add chain inet vkcut out { type filter hook output priority 0 ; }'") &&
           Sh(x + "add rule inet vkcut in iifname != lo drop") && Sh(x + "add rule inet vkcut out oifname != lo drop");
  }
  bool Heal(Node& n) { return Sh("ip netns exec " + n.ns + " nft delete table inet vkcut"); }

  // Starts the three daemons, logs the users in, and links a and c to b.
  void StartLine() {
    for (Node* n : {&a, &b, &c}) n->Start();
    ASSERT_TRUE(a.Login(bossA, "boss", "bosspass"));
    ASSERT_TRUE(c.Login(bossC, "boss", "bosspass"));
    for (auto [n, client, nick] : {std::tuple{&a, &ann, "ann"}, {&b, &bob, "bob"}, {&c, &cid, "cid"}}) {
      ASSERT_TRUE(n->Login(*client, nick, "pw"));
      client->Send(400, "#net");
    }
    bossA.Send(10100, "b.test");
    bossC.Send(10100, "b.test");
  }

  Node a{"a.test"};
  Node b{"b.test"};
  Node c{"c.test"};
  TestClient bossA, bossC, ann, bob, cid;
  std::string bridge_;
  std::vector<std::string> namespaces_;
  std::vector<std::string> daemons_;  // pid files of helper daemons
};

TEST_F(NamespaceLineTest, ACutOffMiddleServerIsDroppedAndTheLineHealsByItself) {
  if (std::string why = Missing({"ip", "nft", "sysctl"}); !why.empty()) GTEST_SKIP() << why;
  // Root without the right to make network devices (some containers): nothing to test here.
  if (!MakeBridge()) GTEST_SKIP() << "cannot create a bridge here (ip link add ... type bridge failed)";
  ASSERT_TRUE(MakeNamespace(a, "A") && MakeNamespace(b, "B") && MakeNamespace(c, "C"));
  ASSERT_TRUE(Plug(a, "10.123.0.1", "pa") && Plug(b, "10.123.0.2", "pb") && Plug(c, "10.123.0.3", "pc"));
  Configure(a, 11, {{&b, "10.123.0.2"}}, 1);
  Configure(b, 22, {{&a, "10.123.0.1"}, {&c, "10.123.0.3"}}, 0);
  Configure(c, 33, {{&b, "10.123.0.2"}}, 1);
  ASSERT_NO_FATAL_FAILURE(StartLine());
  const std::vector<std::string> everybody = {"ann", "bob", "cid"};
  for (TestClient* cl : {&ann, &bob, &cid}) ASSERT_TRUE(MembersBecome(*cl, "#net", everybody, std::chrono::seconds(60)));

  ASSERT_TRUE(Cut(b));
  const auto cut = Clock::now();
  EXPECT_TRUE(MembersBecome(ann, "#net", {"ann"}, std::chrono::seconds(60)));
  EXPECT_TRUE(MembersBecome(cid, "#net", {"cid"}, std::chrono::seconds(60)));
  EXPECT_LT(Clock::now() - cut, std::chrono::seconds(60));
  ASSERT_TRUE(Heal(b));

  // They relink by themselves a minute after the link went, and the picture is whole again:
  // everybody once, on every server.
  for (TestClient* cl : {&ann, &bob, &cid}) EXPECT_TRUE(MembersBecome(*cl, "#net", everybody, std::chrono::seconds(240)));
  for (TestClient* cl : {&ann, &bob, &cid}) EXPECT_EQ(Sorted(Members(*cl, "#net")), everybody);
}

TEST_F(NamespaceLineTest, ASearchAcrossADelayedLinkEndsWithinItsTimeOut) {
  if (std::string why = Missing({"ip", "sysctl", "vde_switch", "wirefilter"}); !why.empty()) GTEST_SKIP() << why;
  // Root without the right to make network devices (some containers): nothing to test here.
  if (!MakeBridge()) GTEST_SKIP() << "cannot create a bridge here (ip link add ... type bridge failed)";
  ASSERT_TRUE(MakeNamespace(a, "A") && MakeNamespace(b, "B") && MakeNamespace(c, "C"));
  // b - c over the bridge; a - b over two VDE switches joined by a wire with 100 ms each way.
  ASSERT_TRUE(Plug(b, "10.123.0.2", "pb") && Plug(c, "10.123.0.3", "pc"));
  const std::string sw = a.dir.path();
  for (auto [n, tag, address] : {std::tuple{&a, "a", "10.123.1.1"}, {&b, "b", "10.123.1.2"}}) {
    const std::string pidfile = sw + "/sw" + tag + ".pid";
    ASSERT_TRUE(Sh("ip netns exec " + n->ns + " vde_switch -d -s " + sw + "/sw" + tag + " -t tap" + tag + " -p " + pidfile));
    daemons_.push_back(pidfile);
    // The switch makes its tap device once it runs in the background.
    for (int i = 0; i < 250 && !Sh("ip -n " + n->ns + " link show tap" + tag); ++i) Idle();
    ASSERT_TRUE(Sh("ip -n " + n->ns + " addr add " + address + "/24 dev tap" + tag));
    ASSERT_TRUE(Sh("ip -n " + n->ns + " link set tap" + tag + " up"));
  }
  ASSERT_TRUE(Sh("wirefilter -d 100 -v " + sw + "/swa:" + sw + "/swb --daemon --pidfile " + sw + "/wire.pid"));
  daemons_.push_back(sw + "/wire.pid");
  Configure(a, 11, {{&b, "10.123.1.2"}}, 0);
  Configure(b, 22, {{&a, "10.123.1.1"}, {&c, "10.123.0.3"}}, 0);
  Configure(c, 33, {{&b, "10.123.0.2"}}, 0);
  ASSERT_NO_FATAL_FAILURE(StartLine());
  for (TestClient* cl : {&ann, &cid})
    ASSERT_TRUE(MembersBecome(*cl, "#net", {"ann", "bob", "cid"}, std::chrono::seconds(60)));
  cid.Send(100, "\"C:\\music\\delayed line song.mp3\" 00000000000000000000000000000000 4000000 128 44100 250");
  ann.Send(100, "\"C:\\music\\mine.mp3\" 00000000000000000000000000000000 3000000 128 44100 200");
  // A link's first minute counts as congested: searches are not sent over it.
  std::this_thread::sleep_for(std::chrono::seconds(62));

  const auto asked = Clock::now();
  ann.Send(200, "FILENAME CONTAINS \"delayed line\" MAX_RESULTS 10");
  std::vector<std::string> results;
  std::optional<Packet> p = ann.Read(Idle, 1000);
  for (; p && p->code != 202; p = ann.Read(Idle, 1000))
    if (p->code == 201) results.push_back(p->payload);
  const auto took = Clock::now() - asked;
  ASSERT_TRUE(p) << "the search never ended";
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].find("cid"), std::string::npos) << results[0];
  // Two links away, one of them 200 ms round trip: the answer, not the time-out, ends it.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velkor
