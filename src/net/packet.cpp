/*
 * Sorts a connection's held bytes into frame states and builds outgoing packets. NextFrame
 * consumes nothing; before login it may switch the caller's byte order, which must happen before
 * DecodeHeader reads the length. For sending, FramePacket lays out blank header bytes plus the
 * payload, and FillHeader then takes the length from the finished string.
 */
#include "net/packet.h"

namespace velkor {

namespace {

uint32_t Read16(std::string_view b, size_t at, bool bigEndian) {
  auto lo = static_cast<uint8_t>(b[at]);
  auto hi = static_cast<uint8_t>(b[at + 1]);
  if (bigEndian) std::swap(lo, hi);
  return static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 8);
}

void Put16(char* at, uint32_t value, bool bigEndian) {
  char lo = static_cast<char>(value & 0xFF);
  char hi = static_cast<char>((value >> 8) & 0xFF);
  at[0] = bigEndian ? hi : lo;
  at[1] = bigEndian ? lo : hi;
}

}  // namespace

PacketHeader DecodeHeader(std::string_view bytes, bool bigEndian) {
  return {Read16(bytes, 0, bigEndian), Read16(bytes, 2, bigEndian)};
}

bool LooksBigEndian(std::string_view header) {
  // Login code 2 sent big-endian arrives as 00 02 and reads as 2; sent little-endian it is 02 00,
  // which reads as 512 and matches nothing.
  switch (Read16(header, 2, true)) {
    case 2: case 4: case 6: case 7: case 11: case 920:
      return true;
    default:
      return false;
  }
}

bool IsWebRequest(std::string_view bytes) {
  return bytes.substr(0, 3) == "GET" || bytes.substr(0, 4) == "POST";
}

FrameStatus NextFrame(std::string_view held, bool loggedIn, bool& bigEndian, PacketHeader& header) {
  if (held.size() < kHeaderSize) return FrameStatus::kNeedHeader;
  if (!loggedIn) {
    if (!bigEndian && LooksBigEndian(held)) bigEndian = true;
    if (IsWebRequest(held)) return FrameStatus::kWebRequest;
  }
  header = DecodeHeader(held, bigEndian);
  // Judged from the header alone, so an oversized packet is refused without waiting for its
  // payload.
  if (header.length > kMaxPayload) return FrameStatus::kTooLong;
  if (held.size() < kHeaderSize + header.length) return FrameStatus::kIncomplete;
  return FrameStatus::kPacket;
}

bool IsBulkCode(uint32_t code) {
  switch (code) {
    case 201: case 202: case 212: case 213: case 216: case 217: case 831: case 832:
      return true;
    default:
      return false;
  }
}

std::string FramePacket(uint32_t code, std::string_view payload, bool bigEndian) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out.resize(kHeaderSize);
  out.append(payload);
  FillHeader(out, code, bigEndian);
  return out;
}

// The packet must already hold its header bytes: a string shorter than 4 would wrap the size
// subtraction.
void FillHeader(std::string& packet, uint32_t code, bool bigEndian) {
  Put16(packet.data(), static_cast<uint32_t>(packet.size() - kHeaderSize) & 0xFFFF, bigEndian);
  Put16(packet.data() + 2, code & 0xFFFF, bigEndian);
}

}  // namespace velkor
