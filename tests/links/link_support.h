// Small networks for the link tests: servers in one process, each with its own name,
// handle and operator, linked over loopback; and a raw peer that speaks the link protocol
// itself, for what a real server never sends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/links.h"
#include "links/protocol.h"
#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor::test {

// One server of a test network. Its name resolves (in the links' threads) to loopback, as
// do the other test names ("*.test").
class LinkNode {
 public:
  LinkNode(const std::string& name, int32_t handle, const std::string& console, const std::string& extraConfig = {});

  TestServer ts;
  Server& s() { return ts.server(); }
  const std::string& name() const { return name_; }
  int32_t handle() const { return handle_; }

  // The entry by which this server links to `peer`: its port on loopback, the password check
  // with "secret" both ways unless `auth` is 0.
  TServer& Entry(LinkNode& peer, uint8_t auth = 1, const std::string& password = "secret");
  TServer* Find(const std::string& host);
  bool LoggedIn(const std::string& host);
  // A command of the operator (the console user).
  void Console(int code, const std::string& payload);
  // What the operator was sent so far ("code payload"), and whether a line holds `text`.
  std::vector<std::string> ConsoleLines();
  bool Saw(const std::string& text);
  void ClearConsole();

 private:
  std::string name_;
  int32_t handle_;
};

// Pumps every node once per attempt until `done` holds.
bool PumpUntil(std::initializer_list<LinkNode*> nodes, const std::function<bool()>& done, int attempts = 500);

// Three servers in a line, alpha - beta - gamma, each with an entry for its neighbours; every
// test user comes from 127.0.0.1, so clones are allowed.
class ServerLine : public ::testing::Test {
 protected:
  LinkNode alpha{"alpha.test", 101, "AlphaOp"};
  LinkNode beta{"beta.test", 202, "BetaOp"};
  LinkNode gamma{"gamma.test", 303, "GammaOp"};

  void SetUp() override;
  std::function<void()> PumpAll();
  bool Until(const std::function<bool()>& done, int attempts = 500);
  // Everything the network has queued is delivered.
  void Settle();
  // Moves every clock by `ms` and runs a pass of each.
  void AdvanceAll(uint32_t ms);
  bool LinkAlpha();
  bool LinkGamma();
  // The line comes up; unless asked otherwise its first minute passes (logins wait while
  // links are set up, and searches are shed while a link is young).
  bool LinkLine(bool firstMinute = true);
  // A real login on the node.
  bool Login(LinkNode& n, TestClient& c, const std::string& nick);
  static TOnlineUser* User(LinkNode& n, const std::string& nick);
};

// The 8000 payload of a server called `name`.
std::string LoginText(const std::string& name, int32_t handle, const std::string& console,
                      const std::string& nicks = {}, const std::string& handles = {}, const std::string& version = "18");

// A client connection that logs in as a server and then speaks link frames raw.
class FakePeer {
 public:
  explicit FakePeer(LinkNode& node);

  TestClient client;
  LinkNode& node;

  // 920 and the login 8000.
  void SendLogin(const std::string& payload);
  // The next frame from the server (the server's loop pumped meanwhile); the frames of a
  // compressed block come one by one.
  std::optional<Packet> Read(int attempts = 300);
  std::optional<Packet> ReadUntil(uint32_t code, int attempts = 300);
  // Login, challenge answered with `password`, until the server's 8001; false on a refusal.
  bool Login(const std::string& name, int32_t handle, const std::string& console, const std::string& password,
             const std::string& nicks = {});
  void Send(uint32_t code, const std::string& payload) { client.Send(code, payload); }

 private:
  std::vector<Packet> unpacked_;
};

}  // namespace velkor::test
