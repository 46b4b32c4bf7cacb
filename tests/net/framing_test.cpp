// The framing rules on their own, without sockets: what the reader makes of the bytes at
// the front of a buffer, streams cut at every byte position, and random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/packet.h"

namespace velkor {
namespace {

// Tests NextFrame first on single buffers and then through Deframer, which keeps the unread bytes
// and the detected byte order from one call to the next and cuts off each packet found. Header
// forges a header whose announced length need not match the bytes behind it, while Frame joins
// correct packets into a stream. What was sent and what was cut are both lists of Cut, so a test
// can compare them directly, order included.
std::string Header(uint32_t length, uint32_t code, bool big) {
  std::string h = FramePacket(code, "", big);
  if (big) {
    h[0] = static_cast<char>(length >> 8);
    h[1] = static_cast<char>(length & 0xFF);
  } else {
    h[0] = static_cast<char>(length & 0xFF);
    h[1] = static_cast<char>(length >> 8);
  }
  return h;
}

struct Cut {
  uint32_t code;
  std::string payload;
  bool operator==(const Cut&) const = default;
};

// A reader in miniature: feeds chunks into a buffer and cuts what the framing allows,
// as the connection reader does. Stops for good at a protocol error or a web request.
class Deframer {
 public:
  // The login state is fixed for the reader's lifetime, so byte-order detection and web requests
  // are open to it from start to end or not at all.
  explicit Deframer(bool loggedIn = false) : logged_in_(loggedIn) {}

  void Feed(std::string_view chunk) {
    // Bytes fed after a stop are discarded, not held, so the totals no longer add up to the input
    // from then on.
    if (stopped_) return;
    held_.append(chunk);
    for (;;) {
      PacketHeader h;
      // big_endian_ is both read and written here: once a login has set it, later headers are read
      // in that order.
      FrameStatus st = NextFrame(held_, logged_in_, big_endian_, h);
      if (st == FrameStatus::kPacket) {
        EXPECT_LE(h.length, kMaxPayload);
        // The payload is copied out before the erase below moves the rest of the buffer to the
        // front.
        cuts_.push_back({h.code, held_.substr(kHeaderSize, h.length)});
        held_.erase(0, kHeaderSize + h.length);
        // One chunk can complete several packets, so the front is examined again until NextFrame
        // asks for more bytes or stops the reader.
        continue;
      }
      if (st == FrameStatus::kTooLong || st == FrameStatus::kWebRequest) {
        stopped_ = true;
        last_ = st;
      }
      // A missing header or an incomplete payload also ends up here, with the held bytes kept for
      // the next chunk.
      return;
    }
  }

  const std::vector<Cut>& cuts() const { return cuts_; }
  bool stopped() const { return stopped_; }
  // Set only when the reader stops; until then it stays kNeedHeader, even while a payload is
  // incomplete.
  FrameStatus last() const { return last_; }
  bool big_endian() const { return big_endian_; }
  size_t held() const { return held_.size(); }

 private:
  bool logged_in_;
  bool big_endian_ = false;
  bool stopped_ = false;
  FrameStatus last_ = FrameStatus::kNeedHeader;
  std::string held_;
  std::vector<Cut> cuts_;
};

// The odd lengths follow from the byte order. A big-endian header for length 3 and code 2 is 00 03
// 00 02, which reads little-endian as 0x300 and 0x200. "GET " is 47 45 54 20, giving length
// 0x4547, or 17735, which is over 8188, and code 0x2054.
TEST(Framing, FrontOfTheBuffer) {
  struct Case {
    const char* what;
    std::string held;
    bool loggedIn;
    FrameStatus status;
    uint32_t length, code;
    bool bigAfter;
  } cases[] = {
      {"nothing", "", false, FrameStatus::kNeedHeader, 0, 0, false},
      {"three bytes", std::string("\x05\x00\x02", 3), false, FrameStatus::kNeedHeader, 0, 0, false},
      {"header only", Header(5, 2, false), false, FrameStatus::kIncomplete, 5, 2, false},
      {"empty payload", Header(0, 9000, false), true, FrameStatus::kPacket, 0, 9000, false},
      {"exactly 8188", Header(8188, 9000, false) + std::string(8188, 'a'), true, FrameStatus::kPacket, 8188, 9000,
       false},
      {"8188 announced", Header(8188, 9000, false), true, FrameStatus::kIncomplete, 8188, 9000, false},
      {"8189 announced", Header(8189, 9000, false), true, FrameStatus::kTooLong, 8189, 9000, false},
      {"65535 announced", Header(65535, 2, false), false, FrameStatus::kTooLong, 65535, 2, false},
      {"big-endian login", Header(3, 2, true) + "abc", false, FrameStatus::kPacket, 3, 2, true},
      {"big-endian 920", Header(0, 920, true), false, FrameStatus::kPacket, 0, 920, true},
      {"little-endian login stays", Header(3, 2, false) + "abc", false, FrameStatus::kPacket, 3, 2, false},
      {"no detection once logged in", Header(3, 2, true) + "abc", true, FrameStatus::kIncomplete, 0x300, 0x200, false},
      {"GET before login", "GET / HTTP/1.0\r\n", false, FrameStatus::kWebRequest, 0, 0, false},
      {"POST before login", "POST /x", false, FrameStatus::kWebRequest, 0, 0, false},
      {"GET after login is a header", "GET / HTTP/1.0\r\n", true, FrameStatus::kTooLong, 0x4547, 0x2054, false},
      // "GE" is not "GET": a header announcing 0x4547 bytes.
      {"GE then zeros is a header", std::string("GE\x00\x00", 4), false, FrameStatus::kTooLong, 0x4547, 0, false},
  };
  for (const Case& c : cases) {
    // Each case starts little-endian, so a byte order detected in one cannot leak into the next.
    bool big = false;
    PacketHeader h;
    FrameStatus st = NextFrame(c.held, c.loggedIn, big, h);
    EXPECT_EQ(st, c.status) << c.what;
    EXPECT_EQ(big, c.bigAfter) << c.what;
    // With these two statuses there is no header to compare, and the zeros in the table are only
    // fillers.
    if (st != FrameStatus::kNeedHeader && st != FrameStatus::kWebRequest) {
      EXPECT_EQ(h.length, c.length) << c.what;
      EXPECT_EQ(h.code, c.code) << c.what;
    }
  }
}

TEST(Framing, BigEndianOnceDetectedStaysForLaterHeaders) {
  Deframer d;
  // 512 is the trap: its big-endian bytes 02 00 read as login code 2 in little-endian, so a reader
  // that chose the order anew for each header could switch back here.
  d.Feed(FramePacket(2, "nick pass", true) + FramePacket(10123, "", true) + FramePacket(512, "x", true));
  ASSERT_EQ(d.cuts().size(), 3u);
  EXPECT_TRUE(d.big_endian());
  EXPECT_EQ(d.cuts()[1], (Cut{10123, ""}));
  EXPECT_EQ(d.cuts()[2], (Cut{512, "x"}));
}

TEST(Framing, WebRequestIsRecognisedOnlyBeforeLogin) {
  Deframer before;
  // The packet in front shows that a web request is looked for at every header before login, not
  // just at the first bytes of a connection.
  before.Feed(FramePacket(9000, "a", false) + "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(before.cuts().size(), 1u);
  EXPECT_EQ(before.last(), FrameStatus::kWebRequest);
  Deframer after(true);
  after.Feed(FramePacket(9000, "a", false) + "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(after.cuts().size(), 1u);
  EXPECT_EQ(after.last(), FrameStatus::kTooLong);
}

std::vector<Cut> SamplePackets() {
  // The sizes cover an empty payload and the largest allowed, 8188, with small ones between, so
  // cuts fall inside headers, inside payloads and exactly on packet borders.
  return {{9000, "abc"}, {9001, ""}, {870, std::string(1000, 'd')}, {2, "x"}, {9002, std::string(8188, 'e')}};
}

std::string Frame(const std::vector<Cut>& packets, bool big) {
  std::string out;
  for (const Cut& p : packets) out += FramePacket(p.code, p.payload, big);
  return out;
}

TEST(Framing, StreamSplitAtEveryBytePositionYieldsThePacketsInOrder) {
  std::vector<Cut> packets = SamplePackets();
  for (bool big : {false, true}) {
    // A big-endian stream opens with a login so that its byte order is detected.
    std::vector<Cut> sent = packets;
    if (big) sent.insert(sent.begin(), Cut{2, "nick pass 6699"});
    std::string stream = Frame(sent, big);
    // Both ends are included: at 0 the first chunk is empty, and at the full size the second one
    // is.
    for (size_t at = 0; at <= stream.size(); ++at) {
      Deframer d;
      d.Feed(std::string_view(stream).substr(0, at));
      d.Feed(std::string_view(stream).substr(at));
      ASSERT_EQ(d.cuts(), sent) << "split at " << at << (big ? " (big-endian)" : "");
      EXPECT_EQ(d.held(), 0u);
    }
  }
}

TEST(Framing, RandomChunkingNeverChangesThePackets) {
  std::mt19937 rng(7);
  std::vector<Cut> packets;
  for (int i = 0; i < 200; ++i) {
    // A third of the payloads, roughly, range from 0 to 8188 bytes and the others stay below 40.
    // The fixed seed makes each run use the same data.
    std::string payload(rng() % 3 == 0 ? rng() % 8189 : rng() % 40, '\0');
    for (char& ch : payload) ch = static_cast<char>(rng());
    packets.push_back({static_cast<uint32_t>(9000 + rng() % 1000), payload});
  }
  std::string stream = Frame(packets, false);
  for (int round = 0; round < 20; ++round) {
    Deframer d(true);
    for (size_t at = 0; at < stream.size();) {
      // Odd rounds use chunks of 1 to 16 bytes, even rounds up to 9000, enough to hold several
      // packets at once. The last chunk may ask for more than is left; substr shortens it.
      size_t n = 1 + rng() % (round % 2 ? 16 : 9000);
      d.Feed(std::string_view(stream).substr(at, n));
      at += n;
    }
    ASSERT_EQ(d.cuts().size(), packets.size());
    // Compared as a plain truth value, so a mismatch does not print the whole binary contents.
    EXPECT_TRUE(d.cuts() == packets);
  }
}

TEST(Framing, RandomBytesEndInPacketsAWaitOrAnErrorNeverMore) {
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    std::string junk(rng() % 600, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    // Byte 1 is the high half of a little-endian length, so zeroing it limits the first length to
    // 255. About seven in eight random lengths exceed 8188 and would stop the reader at once.
    if (round % 5 == 0 && junk.size() >= 2) junk[1] = 0;  // short lengths: more packets get cut
    Deframer d(round % 2 == 0);
    for (size_t at = 0; at < junk.size();) {
      size_t n = 1 + rng() % 64;
      d.Feed(std::string_view(junk).substr(at, n));
      at += n;
    }
    size_t cutBytes = 0;
    for (const Cut& c : d.cuts()) cutBytes += kHeaderSize + c.payload.size();
    // Every byte is in a packet, still held, or behind the point where reading stopped.
    EXPECT_LE(cutBytes + d.held(), junk.size());
    if (!d.stopped()) {
      EXPECT_EQ(cutBytes + d.held(), junk.size());
    }
  }
}

}  // namespace
}  // namespace velkor
