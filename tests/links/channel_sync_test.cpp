// The channels as a link carries them, read from a raw peer: a remote user's join, the
// operator and voice commands with their notices and answers, a flood muzzle's notice, an
// invitation for a local user, and a channel's attributes.
#include <gtest/gtest.h>

#include "chat/chat.h"
#include "config/message_ids.h"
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

// 8013 for a user of the peer's server (303), level User unless given.
std::string Record(const std::string& nick, int level = 1) {
  return nick + " pw \"client 1.0\" " + std::to_string(level) + " 16777343 6699 0 0 0 0 0 0 4 0 303 0 0";
}

// beta with a raw peer logged in as gamma.test (303) that has a user Gus, and a local user
// Bob in #room, which Gus joined.
class ChannelSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TServer& gamma = AddServer(beta.s(), "gamma.test", 8888);
    gamma.AuthType = 1;
    gamma.RemotePassword = "secret";
    peer = std::make_unique<FakePeer>(beta);
    ASSERT_TRUE(peer->Login("gamma.test", 303, "GammaOp", "secret"));
    ASSERT_TRUE(test::ConnectAs(beta.ts, bob, "Bob"));
    bob.Send(400, "#room");
    ASSERT_TRUE(bob.ReadUntil(409, beta.ts.pump()));
    peer->Send(8013, Record("Gus"));
    peer->Send(400, "Gus #room");
    std::optional<Packet> joined = bob.ReadUntil(406, beta.ts.pump());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->payload, "#room Gus 0 4");
    room = beta.s().chat->channels.Find("#room");
    ASSERT_TRUE(room);
    gus = beta.s().users->OnlineUsers.Find("Gus");
    ASSERT_TRUE(gus && room->IsMember(*gus));
  }
  // The next 8003 from beta whose payload starts with `prefix`.
  std::optional<std::string> Broadcast(const std::string& prefix) {
    for (int i = 0; i < 100; ++i) {
      std::optional<Packet> p = peer->ReadUntil(8003, 100);
      if (!p) return std::nullopt;
      if (p->payload.rfind(prefix, 0) == 0) return p->payload;
    }
    return std::nullopt;
  }
  std::optional<std::string> NoticeToBob() {
    std::optional<Packet> p = bob.ReadUntil(403, beta.ts.pump());
    if (!p) return std::nullopt;
    return p->payload;
  }
  // Sends the command and runs beta until it was handled (a 214 behind it has arrived).
  void Handled(uint32_t code, const std::string& payload) {
    static int mark = 1000;
    peer->Send(code, payload);
    const int users = ++mark;
    peer->Send(214, std::to_string(users) + " 0 0 0");
    TServer* gamma = beta.Find("gamma.test");
    ASSERT_TRUE(PumpUntil({&beta}, [&] { return gamma->Users == users; }));
  }
  std::string Said(int id, const std::string& a, const std::string& b, const std::string& c = {}) {
    return "#room Server " + beta.s().messages.Msg5(id, a, b, c);
  }

  LinkNode beta{"beta.test", 202, "BetaOp"};
  std::unique_ptr<FakePeer> peer;
  TestClient bob;
  TChannel* room = nullptr;
  TOnlineUser* gus = nullptr;
};

TEST_F(ChannelSyncTest, AnOperatorFromTheNetworkIsNoticedAndConfirmed) {
  // Not a member, no such channel, too few fields: nothing.
  Handled(8010, "#room Nobody 303 1 1");
  Handled(8010, "#none Gus 303 1 1");
  Handled(8010, "#room Gus 303 1");
  EXPECT_FALSE(room->IsOperator(*gus));

  peer->Send(8010, "#room Gus 303 1 1");
  EXPECT_EQ(NoticeToBob(), Said(msg::CHANNELOPERATOR2, "gamma.test", "Gus", "#room"));
  EXPECT_TRUE(room->IsOperator(*gus));

  // The local member made operator hears it himself, and nobody else is told.
  peer->Send(8010, "#room Bob 303 1 0");
  EXPECT_EQ(NoticeToBob(), Said(msg::CHANNELOPERATOR, "gamma.test", "#room"));
  EXPECT_TRUE(room->Operators.Contains("bob", true));

  // A question about an operator here is answered to every link.
  peer->Send(8010, "#room Gus 303 0 1");
  EXPECT_EQ(Broadcast("8010 "), "8010 202 #room Gus 202 1 0");
}

TEST_F(ChannelSyncTest, VoiceFromTheNetworkOnlyInAModeratedChannel) {
  Handled(8009, "#room Gus 303 1 0");
  EXPECT_FALSE(room->Voiced.Contains("gus", true));

  room->Modes |= kChannelModerated;
  peer->Send(8009, "#room Gus 303 1 0");
  EXPECT_EQ(NoticeToBob(), Said(msg::VOICE5, "gamma.test", "Gus"));
  EXPECT_TRUE(room->Voiced.Contains("gus", true));

  peer->Send(8009, "#room Gus 303 0 1");
  EXPECT_EQ(Broadcast("8009 "), "8009 202 #room Gus 202 1 1");
}

TEST_F(ChannelSyncTest, FloodMuzzleNoticesAndInvitations) {
  peer->Send(8028, "#room Gus");
  EXPECT_EQ(NoticeToBob(), "#room Server " + beta.s().messages.Msg1(msg::FLOODMUZZLE2, "Gus"));

  // An invitation waits for a local user only; a second one replaces the first.
  Handled(8002, "Gus #room");
  Handled(8002, "Bob #old");
  Handled(8002, "Bob #room");
  Handled(8002, "Bob");
  const std::vector<Invitation>& list = beta.s().chat->invitations;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].nick, "Bob");
  EXPECT_EQ(list[0].channel, "#room");
}

TEST_F(ChannelSyncTest, AChannelWeDidNotKnowIsMadeFromItsAttributes) {
  Handled(8008, "#new 0 \"A new topic\" 50 2 5");
  TChannel* made = beta.s().chat->channels.Find("#new");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Topic, "A new topic");
  EXPECT_EQ(made->Limit, 50);
  EXPECT_EQ(made->Level, 2);
  EXPECT_EQ(made->Modes, kChannelRegistered | kChannelModerated);

  // Our leaf cannot override what we hold, with or without the flag.
  struct Case {
    const char* payload;
  } cases[] = {{"#new 1 Other 10 1 0"}, {"#new 0 Other 10 1 0"}, {"#room 1 Other 10 1 0"}};
  const std::string roomTopic = room->Topic;
  for (const Case& c : cases) Handled(8008, c.payload);
  EXPECT_EQ(made->Topic, "A new topic");
  EXPECT_EQ(made->Limit, 50);
  EXPECT_EQ(room->Topic, roomTopic);

  // A name that cannot stand in a payload, and a record short of a field, make nothing.
  Handled(8008, "\"#a b\" 0 t 1 1 0");
  Handled(8008, "#short 0 t 1 1");
  EXPECT_FALSE(beta.s().chat->channels.Find("#a b"));
  EXPECT_FALSE(beta.s().chat->channels.Find("#short"));
}

}  // namespace
}  // namespace velkor
