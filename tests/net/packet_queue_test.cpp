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

TEST(PacketQueueTest, SharedPacketIsFramedOncePerByteOrderAndCoding) {
  // Forms: 0 little-endian UTF-8, 1 little-endian CP932, 2 and 3 the same big-endian.
  const std::string line = "#c alice こんにちは";
  const std::string cp932 = "#c alice \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD";
  SharedPacket p(403, line);
  const std::string want[kWireForms] = {FramePacket(403, line, false), FramePacket(403, cp932, false),
                                        FramePacket(403, line, true), FramePacket(403, cp932, true)};
  const std::string* first[kWireForms];
  for (size_t form = 0; form < kWireForms; ++form) {
    EXPECT_EQ(*p.Framed(form), want[form]) << form;
    first[form] = p.Framed(form).get();
  }
  for (size_t form = 0; form < kWireForms; ++form) {
    EXPECT_EQ(p.Framed(form).get(), first[form]) << form;  // framed once, then shared
    for (size_t other = 0; other < form; ++other) EXPECT_NE(first[form], first[other]);
  }
}

}  // namespace
}  // namespace velkor
