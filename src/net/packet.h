// Framing of client packets: a 4-byte header (16-bit payload length, 16-bit code) and a
// text payload. Byte order is per connection; a connection starts little-endian and may be
// detected as big-endian from the code of its first login header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

inline constexpr uint32_t kHeaderSize = 4;
// Largest payload a client may announce; more is a protocol error.
inline constexpr uint32_t kMaxPayload = 8188;

struct PacketHeader {
  uint32_t length = 0;
  uint32_t code = 0;
};

// Reads the header at the front of `bytes` (at least 4 bytes) in the given byte order.
PacketHeader DecodeHeader(std::string_view bytes, bool bigEndian);

// True when the code bytes of a header, read big-endian, name one of the login codes
// (2, 4, 6, 7, 11, 920): the connection then speaks big-endian for the rest of its life.
bool LooksBigEndian(std::string_view header);

// True when a buffer held by a connection that has not logged in is a browser's request.
bool IsWebRequest(std::string_view bytes);

enum class FrameStatus {
  kNeedHeader,   // fewer than 4 bytes held
  kIncomplete,   // the header is known (and valid); its payload has not all arrived
  kPacket,       // a whole packet is held at the front
  kTooLong,      // the header announces more than kMaxPayload: a protocol error
  kWebRequest,   // a browser's request, not a packet
};

// Looks at the bytes held at the front of a connection's buffer, as the reader does
// before cutting a packet: on a connection that has not logged in, the big-endian
// detection (which may set `bigEndian` for good) and then the web-request test. `header`
// is set for kIncomplete, kPacket and kTooLong. Reads nothing beyond `held`.
FrameStatus NextFrame(std::string_view held, bool loggedIn, bool& bigEndian, PacketHeader& header);

// Codes whose packets go to the bulk queue (results), sent after the ordinary queue.
bool IsBulkCode(uint32_t code);

// Header + payload in the given byte order; the length field carries the low 16 bits.
std::string FramePacket(uint32_t code, std::string_view payload, bool bigEndian);
// Fills the 4 header bytes at the front of `packet` for the payload behind them.
void FillHeader(std::string& packet, uint32_t code, bool bigEndian);

}  // namespace velkor
