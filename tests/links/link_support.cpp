/*
 * Runs small link networks inside one process and moves them forward by pumping their servers
 * while a condition is awaited. FakePeer stands in for one end of a link: it logs in by challenge
 * and hands out frames singly, keeping the rest of a compressed block between reads. ServerLine
 * joins three nodes through entries made in SetUp; alpha has to be linked before gamma, because
 * LinkGamma waits until those two know each other through beta.
 */
#include "links/link_support.h"

#include "core/text.h"
#include "server/server.h"
#include "users/login_support.h"
#include "users/users.h"

namespace velkor::test {

// Uses the parameters, not name_ and handle_, since ts is declared first and so built before them.
// extraConfig lands ahead of [Console] and may open sections of its own.
LinkNode::LinkNode(const std::string& name, int32_t handle, const std::string& console,
                   const std::string& extraConfig)
    : ts("ServerHandle=" + std::to_string(handle) + "\nCPUDisable=1\n" + extraConfig + "\n[Console]\nUser=" + console +
         "\n"),
      name_(name),
      handle_(handle) {
  Server& srv = ts.server();
  srv.settings.report_host = name;
  srv.settings.alias = name;
  // The size check refuses a bare ".test"; other names outside the test domain resolve to nothing.
  srv.links->resolve = [](const std::string& host) -> std::vector<std::string> {
    if (host.size() > 5 && host.ends_with(".test")) return {"127.0.0.1"};
    return {};
  };
}

// Calling it again updates the existing entry. One password serves both directions, so the two
// nodes' entries agree when each passes the same one.
TServer& LinkNode::Entry(LinkNode& peer, uint8_t auth, const std::string& password) {
  TServer* entry = Find(peer.name());
  if (!entry) entry = &AddServer(s(), peer.name(), peer.ts.port());
  entry->Port = peer.ts.port();
  entry->ForcedIP = "127.0.0.1";
  entry->AuthType = auth;
  entry->MyPassword = entry->RemotePassword = password;
  return *entry;
}

TServer* LinkNode::Find(const std::string& host) { return FindServer(s(), host, false); }

bool LinkNode::LoggedIn(const std::string& host) {
  TServer* e = Find(host);
  return e && e->LoggedIn;
}

void LinkNode::Console(int code, const std::string& payload) { s().DispatchConsoleCommand(code, payload); }

std::vector<std::string> LinkNode::ConsoleLines() {
  s().SyncLog();
  return ts.frontend().console;
}

bool LinkNode::Saw(const std::string& text) {
  for (const std::string& line : ConsoleLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void LinkNode::ClearConsole() {
  s().SyncLog();
  ts.frontend().console.clear();
}

// Checks before each round and once after the last, so a condition met by the final pump still
// counts.
bool PumpUntil(std::initializer_list<LinkNode*> nodes, const std::function<bool()>& done, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (done()) return true;
    for (LinkNode* n : nodes) n->ts.Pump();
  }
  return done();
}

std::string LoginText(const std::string& name, int32_t handle, const std::string& console, const std::string& nicks,
                      const std::string& handles, const std::string& version) {
  std::vector<std::string> f = {name,    "8888",
                                "Velkor 2.3.0 (build 103 - 1 November 2002)",
                                version, std::to_string(handle),
                                console, "",
                                nicks.empty() ? console : nicks,
                                handles.empty() ? std::to_string(handle) : handles};
  return JoinArgs(f);
}

FakePeer::FakePeer(LinkNode& n) : node(n) {
  client.set_big_endian(true);
  client.Connect(node.ts.port());
}

void FakePeer::SendLogin(const std::string& payload) {
  client.Send(920, "00");
  client.Send(8000, payload);
}

std::optional<Packet> FakePeer::Read(int attempts) {
  if (unpacked_.empty()) {
    std::optional<Packet> p = client.Read(node.ts.pump(), attempts);
    if (!p || p->code != 8016) return p;
    std::string data, error;
    // Inflation is capped at 1 MiB; a damaged block comes back as an 8016 packet carrying the
    // error text, not as silence.
    if (!InflateBlock(p->payload, 1 << 20, data, error)) return Packet{8016, "damaged: " + error};
    // Each inner frame has a two-byte length and a two-byte code, high byte first: 00 05 1F 5D is
    // 5 payload bytes for code 8029, and at moves on by 9. A length past the end yields a
    // shortened payload and ends the loop.
    for (size_t at = 0; at + 4 <= data.size();) {
      auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(data[at + k])); };
      uint32_t len = b(0) << 8 | b(1);
      unpacked_.push_back({b(2) << 8 | b(3), data.substr(at + 4, len)});
      at += 4 + len;
    }
    // Without this, a block holding no frame would reach front() on an empty vector.
    if (unpacked_.empty()) return Packet{8016, ""};
  }
  Packet p = unpacked_.front();
  unpacked_.erase(unpacked_.begin());
  return p;
}

// Frames with other codes are discarded, so wait for codes in the order they arrive. The cap of
// 200 stops a steady stream of them from looping for ever.
std::optional<Packet> FakePeer::ReadUntil(uint32_t code, int attempts) {
  for (int i = 0; i < 200; ++i) {
    std::optional<Packet> p = Read(attempts);
    if (!p || p->code == code) return p;
  }
  return std::nullopt;
}

bool FakePeer::Login(const std::string& name, int32_t handle, const std::string& console,
                     const std::string& password, const std::string& nicks) {
  SendLogin(LoginText(name, handle, console, nicks));
  std::optional<Packet> challenge = Read();
  if (!challenge || challenge->code != 8005) return false;
  // The answer hashes the challenge text followed by the password, in that order.
  client.Send(8006, Md5Upper(challenge->payload + password));
  std::optional<Packet> p = Read();
  while (p && p->code != 8001 && p->code != 0) p = Read();
  return p && p->code == 8001;
}

void ServerLine::SetUp() {
  alpha.Entry(beta);
  beta.Entry(alpha);
  beta.Entry(gamma);
  gamma.Entry(beta);
  for (LinkNode* n : {&alpha, &beta, &gamma}) n->s().settings.max_clones = 100;
}

std::function<void()> ServerLine::PumpAll() {
  return [this] {
    alpha.ts.Pump();
    beta.ts.Pump();
    gamma.ts.Pump();
  };
}

bool ServerLine::Until(const std::function<bool()>& done, int attempts) {
  return PumpUntil({&alpha, &beta, &gamma}, done, attempts);
}

// The condition never holds, so all 30 rounds are pumped.
void ServerLine::Settle() { Until([] { return false; }, 30); }

void ServerLine::AdvanceAll(uint32_t ms) {
  for (LinkNode* n : {&alpha, &beta, &gamma}) n->ts.Advance(ms);
}

bool ServerLine::LinkAlpha() {
  alpha.Console(10100, "beta.test");
  return Until([&] { return alpha.LoggedIn("beta.test") && beta.LoggedIn("alpha.test"); });
}

// alpha and gamma have no entries for each other from SetUp; they meet only through beta, so this
// fails unless alpha is already linked.
bool ServerLine::LinkGamma() {
  gamma.Console(10100, "beta.test");
  return Until([&] {
    return gamma.LoggedIn("alpha.test") && alpha.LoggedIn("gamma.test") && beta.LoggedIn("gamma.test");
  });
}

bool ServerLine::LinkLine(bool firstMinute) {
  if (!LinkAlpha() || !LinkGamma()) return false;
  Settle();
  if (firstMinute) {
    // One millisecond past the minute; settling before and after lets queued traffic arrive on
    // both sides of the jump.
    AdvanceAll(60001);
    Settle();
  }
  return true;
}

bool ServerLine::Login(LinkNode& n, TestClient& c, const std::string& nick) {
  std::optional<Packet> p = LoginWith(n.ts, c, 2, LoginPayload(nick));
  return p && p->code == 3;
}

TOnlineUser* ServerLine::User(LinkNode& n, const std::string& nick) { return n.s().users->OnlineUsers.Find(nick); }

}  // namespace velkor::test
