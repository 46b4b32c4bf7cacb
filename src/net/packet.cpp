#include "net/packet.h"

namespace velkor {

namespace {

uint32_t Read16(std::string_view b, size_t at, bool bigEndian) {
  auto lo = static_cast<uint8_t>(b[at]);
  auto hi = static_cast<uint8_t>(b[at + 1]);
  if (bigEndian) std::swap(lo, hi);
  return static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 8);
}

void Write16(std::string& out, uint32_t value, bool bigEndian) {
  char lo = static_cast<char>(value & 0xFF);
  char hi = static_cast<char>((value >> 8) & 0xFF);
  if (bigEndian) {
    out.push_back(hi);
    out.push_back(lo);
  } else {
    out.push_back(lo);
    out.push_back(hi);
  }
}

}  // namespace

PacketHeader DecodeHeader(std::string_view bytes, bool bigEndian) {
  return {Read16(bytes, 0, bigEndian), Read16(bytes, 2, bigEndian)};
}

bool LooksBigEndian(std::string_view header) {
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
  Write16(out, static_cast<uint32_t>(payload.size()) & 0xFFFF, bigEndian);
  Write16(out, code & 0xFFFF, bigEndian);
  out.append(payload);
  return out;
}

}  // namespace velkor
