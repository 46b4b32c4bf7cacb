// The link transport: frames, the packing into compressed blocks that always fit the
// receiver, the inflating of blocks, and the masking of passwords in the command log.
#include <gtest/gtest.h>

#include "links/link_support.h"
#include "server/server.h"

namespace velkor {
namespace {

using test::TestServer;

// A direct link record with a link connection object but no socket: what packing sees.
class PackingTest : public ::testing::Test {
 protected:
  // Packing needs both directions, from the record to its connection and back. The entry keeps the
  // compression AddServer() gives it, so a logged-in link packs into compressed blocks unless a
  // test changes that.
  void SetUp() override {
    server = &AddServer(ts.server(), "peer.test", 8888);
    server->State = LinkState::kConnected;
    server->LoggedIn = true;
    link = &TakeLinkConnection(ts.server());
    link->Peer = server;
    server->Link = link;
  }
  // Runs before the TestServer is destroyed, so the record and the connection no longer point at
  // each other by then.
  void TearDown() override {
    server->Link = nullptr;
    link->Peer = nullptr;
  }
  // Every frame the blocks carry, unpacked.
  std::vector<std::string> Frames() {
    // A block starts with four bytes, two for the length and two for the code, high byte first. In
    // an 8016 block the rest inflates to a run of ordinary frames; any other block is itself such
    // a run, so it is read from its own header on.
    std::vector<std::string> out;
    for (size_t i = 0; i < static_cast<size_t>(link->SendQueue.Count()); ++i) {
      const std::string& block = link->SendQueue.At(i);
      EXPECT_LE(block.size(), kMaxLinkFrame);
      // The casts matter: where char is signed, a byte from 0x80 up would turn negative and spoil
      // the sum.
      uint32_t code = static_cast<uint8_t>(block[2]) << 8 | static_cast<uint8_t>(block[3]);
      std::string data = block.substr(4);
      if (code == 8016) {
        std::string error;
        std::string inflated;
        EXPECT_TRUE(InflateBlock(data, 1 << 20, inflated, error)) << error;
        data = inflated;
      } else {
        data = block;
      }
      for (size_t at = 0; at + 4 <= data.size();) {
        // The length leaves out the four header bytes, so a frame with length 2 takes 6 bytes and
        // the next one starts there.
        size_t len = static_cast<uint8_t>(data[at]) << 8 | static_cast<uint8_t>(data[at + 1]);
        out.push_back(data.substr(at, 4 + len));
        at += 4 + len;
      }
    }
    return out;
  }
  std::vector<uint32_t> BlockCodes() {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < static_cast<size_t>(link->SendQueue.Count()); ++i) {
      const std::string& block = link->SendQueue.At(i);
      codes.push_back(static_cast<uint8_t>(block[2]) << 8 | static_cast<uint8_t>(block[3]));
    }
    return codes;
  }

  TestServer ts;
  TServer* server = nullptr;
  TLinkConnection* link = nullptr;
};

TEST(LinkFrames, AreBigEndianAndTheBlockBoundIsZlibs) {
  // The length 6 is given because the text starts with a zero byte, which would otherwise end it
  // at once. The literal is split so that the letters a and b are not read as more digits of the
  // hex escape. 0x1f41 is 8001.
  EXPECT_EQ(FrameLinkCommand(8001, "ab"), std::string("\x00\x02\x1f\x41" "ab", 6));
  // For an input this small, zlib's bound adds 13 bytes: 4079 + 13 = 4092, and the frame header
  // makes it 4096.
  EXPECT_EQ(MaxBlockInput(), 4079u);  // compressBound(4079) + 4 = 4096
}

TEST_F(PackingTest, CompressedBlocksAlwaysFitTheReceiverAndKeepTheOrder) {
  // Random-looking payloads barely compress: the worst case for the bound.
  std::vector<std::string> sent;
  // A fixed seed gives the same payloads in each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (int i = 0; i < 60; ++i) {
    std::string payload;
    // Sizes run from 200 to 1976 bytes, so blocks hold differing numbers of frames and are cut at
    // varied places.
    size_t size = 200 + static_cast<size_t>(i * 37 % 1800);
    for (size_t k = 0; k < size; ++k) {
      x = x * 1103515245u + 12345u;
      payload += static_cast<char>(33 + (x >> 16) % 90);
    }
    SendToServer(ts.server(), *server, 8100, payload);
    sent.push_back(FrameLinkCommand(8100, payload));
  }
  PackServerQueue(ts.server(), *server);
  EXPECT_TRUE(server->OutQueue.empty());
  for (uint32_t code : BlockCodes()) EXPECT_EQ(code, 8016u);
  // Comparing the whole list shows that no frame is lost, doubled, split or moved across block
  // borders.
  EXPECT_EQ(Frames(), sent);
  // Each waiting block has its own time stamp, which the lag is measured from once the queue is
  // packed.
  EXPECT_EQ(link->BlockTicks.size(), static_cast<size_t>(link->SendQueue.Count()));
}

TEST_F(PackingTest, WithoutCompressionOrBeforeLoginFramesGoAsTheyAre) {
  // Either condition alone is enough to turn compression off: a setting of 0 on a logged-in link,
  // or a login that is still open with the setting at 3.
  for (auto [compression, loggedIn] : {std::pair{0, true}, std::pair{3, false}}) {
    // Blocks and their ticks belong together one to one, so both are emptied between the two
    // rounds.
    link->SendQueue.Clear();
    link->BlockTicks.clear();
    server->Compression = static_cast<uint8_t>(compression);
    server->LoggedIn = loggedIn;
    SendToServer(ts.server(), *server, 214, "1 2 3 4");
    SendToServer(ts.server(), *server, 8029, "peer.test Peer");
    PackServerQueue(ts.server(), *server);
    std::vector<std::string> blocks;
    for (size_t i = 0; i < static_cast<size_t>(link->SendQueue.Count()); ++i) blocks.push_back(link->SendQueue.At(i));
    // Uncompressed frames are not gathered either: two commands give two blocks.
    EXPECT_EQ(blocks, (std::vector<std::string>{FrameLinkCommand(214, "1 2 3 4"),
                                                FrameLinkCommand(8029, "peer.test Peer")}));
  }
}

TEST_F(PackingTest, ACommandThatCannotFitIsRefusedAndPackingGoesOn) {
  ts.server().SyncLog();
  SendToServer(ts.server(), *server, 8100, std::string(4076, 'x'));  // 4080 bytes framed
  SendToServer(ts.server(), *server, 214, "1 2 3 4");
  // The first command is one byte over the 4079 a compressed block can take, so it was refused on
  // sending and only the second is queued.
  EXPECT_EQ(server->OutQueue.size(), 1u);
  // Queued before the login made it compressed: dropped when packing, not left in front.
  server->LoggedIn = false;
  // Before the login the frame limit applies: 4090 + 4 = 4094 bytes fit into 4096, so the command
  // is queued. Once the login makes the link compressed, the same frame is over 4079 and can no
  // longer be packed.
  SendToServer(ts.server(), *server, 8100, std::string(4090, 'y'));
  server->LoggedIn = true;
  // Queued behind the oversized command, this one shows that packing continues after the drop.
  SendToServer(ts.server(), *server, 8029, "peer.test P");
  PackServerQueue(ts.server(), *server);
  EXPECT_TRUE(server->OutQueue.empty());
  EXPECT_EQ(Frames(), (std::vector<std::string>{FrameLinkCommand(214, "1 2 3 4"), FrameLinkCommand(8029, "peer.test P")}));
  ts.server().SyncLog();
  int refusals = 0;
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("peer.test") != std::string::npos) refusals++;
  // One line for the command refused on sending and one for the command dropped on packing.
  EXPECT_EQ(refusals, 2);

  // Uncompressed, a frame still has to fit the receiver's buffer.
  server->Compression = 0;
  // 4093 + 4 = 4097 bytes, one more than a frame may have.
  SendToServer(ts.server(), *server, 8100, std::string(4093, 'z'));
  EXPECT_TRUE(server->OutQueue.empty());
}

TEST_F(PackingTest, QueueLagIsTheAgeOfTheOldestWaitingPart) {
  EXPECT_EQ(QueueLag(ts.server(), *server), 0u);
  SendToServer(ts.server(), *server, 214, "1 2 3 4");
  ts.clock().Advance(700);
  // The server works with a stored time, so moving the clock has no effect on the lag until it is
  // refreshed.
  ts.server().RefreshTime();
  EXPECT_EQ(QueueLag(ts.server(), *server), 700u);
  PackServerQueue(ts.server(), *server);
  ts.clock().Advance(300);
  ts.server().RefreshTime();
  // Packing stamps the block anew. Had the command kept its own time, the lag would be 700 + 300 =
  // 1000.
  EXPECT_EQ(QueueLag(ts.server(), *server), 300u);
}

TEST(LinkBlocks, InflatingIsBoundedAndDamageIsReported) {
  std::string packed;
  // A run of zeros shrinks to less than one frame, so the size of a received block says little
  // about the size it unpacks to. This is why inflating needs a limit of its own.
  ASSERT_TRUE(CompressBlock(std::string(100000, '\0'), 9, packed));
  EXPECT_LT(packed.size(), 4096u);
  std::string out, error;
  EXPECT_FALSE(InflateBlock(packed, 65536, out, error));
  EXPECT_NE(error.find("65536"), std::string::npos);
  // The limit is inclusive: exactly 100000 bytes still pass.
  EXPECT_TRUE(InflateBlock(packed, 100000, out, error));
  EXPECT_EQ(out.size(), 100000u);
  // Half a stream must fail as well, although what it yields stays under the limit.
  EXPECT_FALSE(InflateBlock(packed.substr(0, packed.size() / 2), 100000, out, error));
  EXPECT_FALSE(InflateBlock("not zlib at all", 100000, out, error));
}

TEST(LinkLog, PasswordsAreMaskedWhereverTheyTravel) {
  // The password's position depends on the code. 8003 carries an inner code, a number and the
  // inner payload, and may be nested, so the search goes on inward until it meets a code with a
  // password. An inner code that is no number, or a payload too short to hold a password, is
  // logged unchanged.
  struct Case {
    uint32_t code;
    std::string payload, logged;
  } cases[] = {
      {8012, "nick hash client 1", "nick ***** client 1"},
      {8013, "nick hash", "nick *****"},
      {8020, "nick hash 2 0 0", "nick ***** 2 0 0"},
      {8026, "nick hash 2", "nick ***** 2"},
      {8003, "8013 101 nick hash client", "8013 101 nick ***** client"},
      {8003, "8003 101 8020 101 nick hash 1", "8003 101 8020 101 nick ***** 1"},
      {8007, "202 101 8012 nick hash x", "202 101 8012 nick ***** x"},
      {8003, "753 101 admin target newpass", "753 101 admin target *****"},  // a remote user's command
      {701, "someone newpass", "someone *****"},
      {8003, "x 101 nick hash", "x 101 nick hash"},
      {214, "1 2 3 4", "1 2 3 4"},
      {8012, "nick", "nick"},
  };
  for (const Case& k : cases) EXPECT_EQ(MaskLinkPayload(k.code, k.payload), k.logged) << k.code << " " << k.payload;
}

}  // namespace
}  // namespace velkor
