// The frame decoder as the reader uses it: bytes arrive in pieces, in either byte order, on
// a connection that has or has not logged in (so with and without the big-endian detection
// and the web-request test). First input byte: bit 0 starts logged in, bit 1 starts
// big-endian, bits 2-4 log in after that many packets (0: never), bits 5-7 the piece size.
#include <string>

#include "fuzz_check.h"
#include "net/packet.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string_view stream = fuzz::Text(data + 1, size - 1);
  bool loggedIn = (mode & 1) != 0;
  bool bigEndian = (mode & 2) != 0;
  const int loginAfter = (mode >> 2) & 7;
  const size_t piece = 1 + (static_cast<size_t>(mode >> 5) * 37);
  std::string held;
  size_t fed = 0;
  int packets = 0;
  for (;;) {
    PacketHeader h;
    const bool wasBig = bigEndian;
    const FrameStatus st = NextFrame(held, loggedIn, bigEndian, h);
    // The byte order changes only by the detection, before the login, and only to big-endian.
    FUZZ_CHECK(bigEndian == wasBig || (!loggedIn && bigEndian));
    if (st == FrameStatus::kTooLong) {
      FUZZ_CHECK(held.size() >= kHeaderSize && h.length > kMaxPayload);
      FUZZ_CHECK(DecodeHeader(held, bigEndian).length == h.length);
      return 0;  // the reader drops the connection
    }
    if (st == FrameStatus::kWebRequest) {
      FUZZ_CHECK(!loggedIn);
      return 0;  // answered and closed
    }
    if (st == FrameStatus::kPacket) {
      FUZZ_CHECK(h.length <= kMaxPayload && held.size() >= kHeaderSize + h.length);
      const std::string_view payload = std::string_view(held).substr(kHeaderSize, h.length);
      // Framed again in the same byte order, the packet is the bytes it was cut from.
      FUZZ_CHECK(FramePacket(h.code, payload, bigEndian) == std::string_view(held).substr(0, kHeaderSize + h.length));
      held.erase(0, kHeaderSize + h.length);
      if (++packets == loginAfter) loggedIn = true;
      continue;
    }
    if (st == FrameStatus::kNeedHeader) FUZZ_CHECK(held.size() < kHeaderSize);
    if (st == FrameStatus::kIncomplete) FUZZ_CHECK(h.length <= kMaxPayload && held.size() < kHeaderSize + h.length);
    if (fed == stream.size()) return 0;
    const size_t n = std::min(piece, stream.size() - fed);
    held.append(stream.substr(fed, n));
    fed += n;
  }
}
