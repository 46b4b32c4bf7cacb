// The connections' packet queues: own and shared packets, the byte count the queue limit
// reads, and partial writes of a packet that other queues still hold whole.
#include "net/packet_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/packet.h"

namespace velkor {
namespace {

TEST(PacketQueueTest, SharedPacketsCountInFullInEveryQueue) {
  auto shared = std::make_shared<const std::string>("shared-bytes");
  TPacketQueue a, b;
  a.Append(std::string("own"));
  a.Append(shared);
  b.Append(shared);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.TotalBytes(), 3u + 12u);
  EXPECT_EQ(b.TotalBytes(), 12u);
  EXPECT_FALSE(a.IsShared(0));
  EXPECT_TRUE(a.IsShared(1));
  // Both queues hold the same bytes, not copies.
  EXPECT_EQ(a.At(1).data(), b.At(0).data());
  a.RemoveFirst();
  EXPECT_EQ(a.TotalBytes(), 12u);
  a.Append(SharedBytes());  // nothing to queue
  EXPECT_EQ(a.Count(), 1);
}

TEST(PacketQueueTest, PartialWriteOfASharedPacketKeepsTheOthersWhole) {
  auto shared = std::make_shared<const std::string>("0123456789");
  TPacketQueue a, b;
  a.Append(shared);
  b.Append(shared);
  a.TrimFront(4);
  EXPECT_EQ(a.At(0), "456789");
  EXPECT_FALSE(a.IsShared(0));
  EXPECT_EQ(a.TotalBytes(), 6u);
  EXPECT_EQ(b.At(0), "0123456789");
  EXPECT_EQ(*shared, "0123456789");
  a.TrimFront(2);
  EXPECT_EQ(a.At(0), "6789");
  a.TrimFront(4);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.TotalBytes(), 0u);
  a.TrimFront(1);  // nothing held: nothing happens
  b.Clear();
  EXPECT_EQ(b.TotalBytes(), 0u);
}

TEST(PacketQueueTest, SharedPacketIsFramedOncePerByteOrder) {
  SharedPacket p(403, "#c alice hi");
  const SharedBytes& little = p.Framed(false);
  EXPECT_EQ(*little, FramePacket(403, "#c alice hi", false));
  EXPECT_EQ(p.Framed(false).get(), little.get());
  EXPECT_EQ(*p.Framed(true), FramePacket(403, "#c alice hi", true));
  EXPECT_NE(p.Framed(true).get(), little.get());
}

}  // namespace
}  // namespace velkor
