// Delivery of one channel line to many members: the bytes are framed once per byte order
// and every member's queue holds the same bytes; the queue limit still counts them per
// member; each member's framing stays right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_test_support.h"
#include "net/dispatch.h"
#include "net/packet.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;

class FanoutTest : public test::ChannelTest {
 protected:
  void SetUp() override {
    for (Chatter* c : {&alice, &bob, &carol, &dave}) Join(*c, "#c");
    DrainAll();
  }
  // Runs a command of the chatter's inside the server, without a pass: what it queued for
  // the others is still in their queues.
  void Run(Chatter& c, uint32_t code, const std::string& payload) {
    s().current.cmd = TNapCmd{static_cast<int32_t>(code), payload};
    ProcessCommand(s(), c.conn, kQueryClient);
  }
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Chatter& carol = Add("carol");
  Chatter& dave = Add("dave");
};

TEST_F(FanoutTest, OneLineIsFramedOncePerByteOrderAndShared) {
  dave.conn->Set(Connection::kBigEndian);
  dave.client.set_big_endian(true);
  Run(alice, 402, "#c hello all");
  ASSERT_EQ(bob.conn->SendQueue.Count(), 1);
  ASSERT_EQ(carol.conn->SendQueue.Count(), 1);
  ASSERT_EQ(dave.conn->SendQueue.Count(), 1);
  EXPECT_TRUE(bob.conn->SendQueue.IsShared(0));
  EXPECT_EQ(bob.conn->SendQueue.At(0).data(), carol.conn->SendQueue.At(0).data());
  EXPECT_EQ(bob.conn->SendQueue.At(0), FramePacket(403, "#c alice hello all", false));
  EXPECT_EQ(dave.conn->SendQueue.At(0), FramePacket(403, "#c alice hello all", true));
  // Every member reads it in its own byte order, and what follows is still in step.
  Run(alice, 824, "#c waves");
  for (Chatter* c : {&bob, &carol, &dave})
    EXPECT_EQ(Lines(Drain(*c)), (std::vector<std::string>{"403 #c alice hello all", "824 #c alice \"waves\""})) << c->nick;
}

TEST_F(FanoutTest, QueueLimitCountsSharedBytesPerMember) {
  s().settings.max_send_queue = 200;
  // bob's client does not read: its queue fills up to the limit and then takes no more,
  // while carol's goes on with her own.
  for (int i = 0; i < 20; ++i) Run(alice, 402, "#c line number " + std::to_string(i) + " with some padding");
  const size_t packet = FramePacket(403, "#c alice line number 10 with some padding", false).size();
  EXPECT_GT(bob.conn->QueuedBytes(), 200u - packet);
  EXPECT_LE(bob.conn->QueuedBytes(), 200u + packet);
  size_t sum = 0;
  for (int i = 0; i < bob.conn->SendQueue.Count(); ++i) sum += bob.conn->SendQueue.At(static_cast<size_t>(i)).size();
  EXPECT_EQ(sum, bob.conn->QueuedBytes());
}

TEST_F(FanoutTest, CloakedSenderGetsTwoSharedTexts) {
  Chatter& mod = Add("mod", 2);
  Join(mod, "#c");
  DrainAll();
  alice.user().UserFlags |= kUserCloaked;
  Run(alice, 402, "#c boo");
  EXPECT_EQ(bob.conn->SendQueue.At(0), FramePacket(403, "#c Operator boo", false));
  EXPECT_EQ(bob.conn->SendQueue.At(0).data(), carol.conn->SendQueue.At(0).data());
  EXPECT_EQ(mod.conn->SendQueue.At(0), FramePacket(403, "#c alice boo", false));
}

// Channel output for members who only receive it waits ChannelOutputDelay, to go out in one
// write with the lines after it; the sender's own copy and everything else go at once.
class HeldOutputTest : public test::ChannelTest {
 protected:
  HeldOutputTest() : test::ChannelTest("ChannelOutputDelay=10\n[Channels]\nFloodEnabled=0\n") {}
  void SetUp() override {
    for (Chatter* c : {&alice, &bob}) Join(*c, "#c");
    DrainAll();
  }
  // What the client has been sent by now, after `pumps` passes without the clock moving.
  std::vector<std::string> Arrived(Chatter& c, int pumps = 3) {
    ts().Pump(pumps);
    std::vector<std::string> lines;
    while (auto p = c.client.Read([] {}, 1)) lines.push_back(std::to_string(p->code) + " " + p->payload);
    return lines;
  }
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
};

TEST_F(HeldOutputTest, AMembersCopyWaitsItsDelayWhileTheSendersIsAnsweredAtOnce) {
  alice.client.Send(402, "#c hello");
  EXPECT_EQ(Arrived(alice), (std::vector<std::string>{"403 #c alice hello"}));
  EXPECT_TRUE(Arrived(bob).empty());
  EXPECT_EQ(bob.conn->SendQueue.Count(), 1);
  ts().clock().Advance(9);
  EXPECT_TRUE(Arrived(bob).empty());
  ts().clock().Advance(1);
  EXPECT_EQ(Arrived(bob), (std::vector<std::string>{"403 #c alice hello"}));
  EXPECT_EQ(bob.conn->SendQueue.Count(), 0);
  EXPECT_TRUE(s().net.held.empty());
}

TEST_F(HeldOutputTest, AnythingElseForTheMemberTakesTheHeldLinesAlongInTheirOrder) {
  alice.client.Send(402, "#c one");
  alice.client.Send(402, "#c two");
  EXPECT_TRUE(Arrived(bob).empty());
  alice.client.Send(205, "bob psst");
  EXPECT_EQ(Arrived(bob), (std::vector<std::string>{"403 #c alice one", "403 #c alice two", "205 alice psst"}));
  // So does the member's own command.
  alice.client.Send(402, "#c three");
  EXPECT_TRUE(Arrived(bob).empty());
  bob.client.Send(10123, "");
  std::vector<std::string> got = Arrived(bob);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "403 #c alice three");
  EXPECT_EQ(got[1].rfind("10124 ", 0), 0u);
}

TEST_F(HeldOutputTest, OutputPastEightKilobytesGoesWithoutWaiting) {
  // 263 bytes a line: the 32nd passes the bound.
  for (int i = 0; i < 45; ++i) alice.client.Send(402, "#c " + std::string(250, static_cast<char>('a' + i % 26)));
  std::vector<std::string> got = Arrived(bob, 10);
  EXPECT_GE(got.size(), 32u);
  EXPECT_GT(bob.conn->SendQueue.Count(), 0) << "the lines that came after the write wait again";
  EXPECT_EQ(got.size() + static_cast<size_t>(bob.conn->SendQueue.Count()), 45u);
}

TEST_F(HeldOutputTest, NoDelayWritesAtOnce) {
  s().settings.channel_output_delay = 0;
  alice.client.Send(402, "#c now");
  EXPECT_EQ(Arrived(bob), (std::vector<std::string>{"403 #c alice now"}));
}

}  // namespace
}  // namespace velkor
