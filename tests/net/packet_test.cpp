/*
 * Checks the four-byte packet header, a 16-bit length followed by a 16-bit code, by framing
 * payloads and comparing the bytes or decoding them again. Both byte orders are covered, along
 * with the guesses made from a connection's first bytes: big-endian login or web request.
 */
#include "net/packet.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

std::string Header(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return std::string{static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
}

TEST(Packet, FramesInEitherByteOrder) {
  EXPECT_EQ(FramePacket(2, "abc", false), Header(3, 0, 2, 0) + "abc");
  EXPECT_EQ(FramePacket(2, "abc", true), Header(0, 3, 0, 2) + "abc");
  // 10124 is 0x278C, so the low byte 8C comes first.
  EXPECT_EQ(FramePacket(10124, "", false), Header(0, 0, 0x8C, 0x27));
}

TEST(Packet, DecodesWhatItFrames) {
  for (bool big : {false, true}) {
    // A length of 300 is 0x012C and needs both bytes, so a swapped or dropped byte would show.
    std::string p = FramePacket(870, std::string(300, 'x'), big);
    PacketHeader h = DecodeHeader(p, big);
    EXPECT_EQ(h.length, 300u);
    EXPECT_EQ(h.code, 870u);
  }
}

TEST(Packet, DetectsBigEndianLoginCodesOnly) {
  struct Case {
    uint32_t code;
    bool big;
  } cases[] = {{2, true}, {4, true}, {6, true}, {7, true}, {11, true}, {920, true}, {3, false}, {200, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(LooksBigEndian(FramePacket(c.code, "x", true)), c.big) << c.code;
  }
  // A little-endian login read big-endian gives 512: not a login code.
  EXPECT_FALSE(LooksBigEndian(FramePacket(2, "x", false)));
}

TEST(Packet, RecognisesWebRequests) {
  EXPECT_TRUE(IsWebRequest("GET / HTTP/1.0\r\n"));
  EXPECT_TRUE(IsWebRequest("POST /x"));
  EXPECT_FALSE(IsWebRequest("GE"));
  EXPECT_FALSE(IsWebRequest(FramePacket(2, "nick", false)));
}

TEST(Packet, BulkCodesAreTheResultCodes) {
  for (uint32_t code : {201u, 202u, 212u, 213u, 216u, 217u, 831u, 832u}) EXPECT_TRUE(IsBulkCode(code)) << code;
  for (uint32_t code : {0u, 3u, 203u, 404u, 621u}) EXPECT_FALSE(IsBulkCode(code)) << code;
}

TEST(Packet, LengthFieldCarriesLow16Bits) {
  // 65541 is 0x10005; the field keeps 0x0005, though the payload is longer.
  std::string p = FramePacket(1, std::string(65536 + 5, 'a'), false);
  EXPECT_EQ(DecodeHeader(p, false).length, 5u);
}

}  // namespace
}  // namespace velkor
