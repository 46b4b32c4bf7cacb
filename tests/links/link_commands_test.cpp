// What an established link reads: frames in pieces and at their limits, the per-pass
// budget, compressed blocks with their bounds, the broadcast wrapper's loop guard, and the
// link's own commands.
#include <poll.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"

namespace velkor {
namespace {

using test::FakePeer;
using test::LinkNode;
using test::PumpUntil;

std::string Frame(uint32_t code, const std::string& payload) { return FrameLinkCommand(code, payload); }

std::string Block(const std::string& frames) {
  std::string packed;
  EXPECT_TRUE(CompressBlock(frames, 9, packed));
  return packed;
}

// beta, with a raw peer logged in as gamma.test (handle 303).
class EstablishedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gamma = &AddServer(beta.s(), "gamma.test", 8888);
    gamma->AuthType = 1;
    gamma->RemotePassword = "secret";
    peer = std::make_unique<FakePeer>(beta);
    ASSERT_TRUE(peer->Login("gamma.test", 303, "GammaOp", "secret"));
    ASSERT_TRUE(gamma->LoggedIn);
  }
  void SendRaw(const std::string& bytes) { peer->client.SendRaw(bytes); }
  bool Until(const std::function<bool()>& done) { return PumpUntil({&beta}, done); }
  bool Logged(const std::string& text) {
    beta.s().SyncLog();
    for (const std::string& line : beta.ts.frontend().log_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string ServerLog() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(beta.ts.program_dir())) {
      if (e.path().filename().string().rfind("server-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  // Waits until the link's socket holds data, without reading it.
  bool SocketReadable() {
    pollfd p{gamma->Socket(), POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
  }

  LinkNode beta{"beta.test", 202, "BetaOp"};
  TServer* gamma = nullptr;
  std::unique_ptr<FakePeer> peer;
};

TEST_F(EstablishedLinkTest, FramesInPiecesAndEmptyFramesAreRead) {
  std::string stats = Frame(214, "5 6 7 8");
  SendRaw(stats.substr(0, 3));  // three bytes: no header yet
  beta.ts.Pump(5);
  EXPECT_EQ(gamma->Users, 0);
  SendRaw(stats.substr(3));
  ASSERT_TRUE(Until([&] { return gamma->Users == 5; }));
  EXPECT_EQ(gamma->Files, 6);
  EXPECT_EQ(gamma->Size, 7);
  EXPECT_EQ(gamma->MaxUsers, 8);

  // A frame of length 0 is a command with an empty payload: the good-bye naming nobody
  // names the peer's operator.
  SendRaw(Frame(8027, ""));
  ASSERT_TRUE(Until([&] { return gamma->State == LinkState::kDisconnected; }));
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg5(msg::DELINKREQ, "gamma.test", "GammaOp")));
}

TEST_F(EstablishedLinkTest, StatsKeepOldValuesForWhatIsNoNumber) {
  SendRaw(Frame(214, "5 6 7 8") + Frame(214, "9 x -1 10") + Frame(214, "1 2 3"));
  ASSERT_TRUE(Until([&] { return gamma->MaxUsers == 10; }));
  beta.ts.Pump(3);
  EXPECT_EQ(gamma->Users, 9);
  EXPECT_EQ(gamma->Files, 6);
  EXPECT_EQ(gamma->Size, 7);
}

TEST_F(EstablishedLinkTest, AFrameLongerThanTheBufferDropsTheLink) {
  SendRaw(std::string("\x0f\xfd\x00\xd6", 4) + std::string(100, 'x'));  // announces 4093 bytes
  ASSERT_TRUE(Until([&] { return gamma->State == LinkState::kDisconnected; }));
  EXPECT_TRUE(Logged("exceeds the receive buffer"));
}

TEST_F(EstablishedLinkTest, AtMost33CommandsArePassedOnInOnePass) {
  std::string frames;
  for (int i = 1; i <= 40; ++i) frames += Frame(214, std::to_string(i) + " 0 0 0");
  SendRaw(frames);
  ASSERT_TRUE(SocketReadable());
  ServiceLink(beta.s(), *gamma);
  EXPECT_EQ(gamma->Users, 33);
  ServiceLink(beta.s(), *gamma);
  EXPECT_EQ(gamma->Users, 40);
}

TEST_F(EstablishedLinkTest, CompressedBlocksAreBoundedAndCannotNest) {
  SendRaw(Frame(8016, Block(Frame(8029, "gamma.test Nice"))));
  ASSERT_TRUE(Until([&] { return gamma->Alias == "Nice"; }));

  // A block inside a block is refused.
  SendRaw(Frame(8016, Block(Frame(8016, Block(Frame(8029, "gamma.test Nested"))))));
  ASSERT_TRUE(Until([&] { return Logged("inside a compressed block refused"); }));
  EXPECT_EQ(gamma->Alias, "Nice");

  // An inner frame above the client limit is dropped, the next one still runs.
  SendRaw(Frame(8016, Block(Frame(8100, std::string(9000, 'a')) + Frame(8029, "gamma.test After"))));
  ASSERT_TRUE(Until([&] { return gamma->Alias == "After"; }));
  EXPECT_TRUE(Logged("Handler_Decompress : a command of 9000 bytes dropped"));

  // A length beyond what the block holds ends the block.
  SendRaw(Frame(8016, Block(Frame(8029, "gamma.test First") + std::string("\x01\xf4\x1f\x5d" "short", 9) +
                          Frame(8029, "gamma.test Never"))));
  ASSERT_TRUE(Until([&] { return gamma->Alias == "First"; }));
  EXPECT_TRUE(Logged("Handler_Decompress : invalid command length"));
  beta.ts.Pump(3);
  EXPECT_EQ(gamma->Alias, "First");

  // A block that inflates without bound is dropped, and the link stays.
  SendRaw(Frame(8016, Block(std::string(200000, '\0'))));
  ASSERT_TRUE(Until([&] { return Logged("Exception in decompressing data : "); }));
  EXPECT_TRUE(gamma->LoggedIn);
}

TEST_F(EstablishedLinkTest, PasswordsStayOutOfTheCommandLogInsideBlocks) {
  beta.s().settings.log.server_commands = true;
  SendRaw(Frame(8016, Block(Frame(8013, "someone h4shv4lue client 1 0 0"))));
  ASSERT_TRUE(Until([&] { return ServerLog().find("Received compressed server command [8013]") != std::string::npos; }));
  EXPECT_NE(ServerLog().find("\"someone ***** client 1 0 0\""), std::string::npos);
  EXPECT_EQ(ServerLog().find("h4shv4lue"), std::string::npos);
}

TEST_F(EstablishedLinkTest, BroadcastsComeOnlyFromTheDirectionOfTheirOrigin) {
  // A record of a server that is not behind this link.
  TServer& delta = AddServer(beta.s(), "delta.test", 8888);
  delta.State = LinkState::kConnected;
  delta.LoggedIn = true;
  delta.Handle = 404;
  SendRaw(Frame(8003, "8029 404 gamma.test Spoofed") + Frame(8003, "0 303 gamma.test Zero") +
          Frame(8003, "x 303 gamma.test Word") + Frame(8003, "8029 303 gamma.test Wrapped"));
  ASSERT_TRUE(Until([&] { return gamma->Alias == "Wrapped"; }));
  delta.State = LinkState::kDisconnected;
  delta.LoggedIn = false;
}

TEST_F(EstablishedLinkTest, BroadcastsArePassedOnToTheOtherLinks) {
  TServer& delta = AddServer(beta.s(), "delta.test", 8888);
  delta.AuthType = 1;
  delta.RemotePassword = "secret";
  FakePeer other(beta);
  ASSERT_TRUE(other.Login("delta.test", 404, "DeltaOp", "secret"));
  SendRaw(Frame(8003, "8029 303 gamma.test Spread"));
  std::optional<test::Packet> p;
  for (int i = 0; i < 50; ++i) {
    p = other.ReadUntil(8003);
    if (!p || p->payload == "8029 303 gamma.test Spread") break;
  }
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "8029 303 gamma.test Spread");
  EXPECT_EQ(gamma->Alias, "Spread");
}

TEST(LinkHandshakeCommands, ChallengeAndAcknowledgementAreAnsweredOnlyBeforeTheLogin) {
  LinkNode alpha{"alpha.test", 101, "AlphaOp"};
  LinkNode beta{"beta.test", 202, "BetaOp"};
  alpha.Entry(beta);
  beta.Entry(alpha);
  alpha.Console(10100, "beta.test");
  ASSERT_TRUE(PumpUntil({&alpha, &beta}, [&] { return alpha.LoggedIn("beta.test") && beta.LoggedIn("alpha.test"); }));
  TServer& entry = *alpha.Find("beta.test");
  PumpUntil({&alpha, &beta}, [&] { return entry.OutQueue.empty() && entry.Link->SendQueue.Empty(); });
  Server& s = alpha.s();
  s.current.cmd = {8005, "4711"};
  ProcessServerCommand(s, &entry);
  s.current.cmd = {8001, "\"Other 1.0\" 999 Someone admin"};
  ProcessServerCommand(s, &entry);
  EXPECT_TRUE(entry.OutQueue.empty());  // no 8006, no second state exchange
  EXPECT_EQ(entry.Handle, 202);
}

}  // namespace
}  // namespace velkor
