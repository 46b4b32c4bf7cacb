// Client-side framing of the Napster client protocol for velkor-load.
//
// A packet is a 16-bit payload length and a 16-bit command code, both little-endian (the
// byte order every client starts in and that this tool never leaves), followed by the text
// payload. The load tool deliberately does not link the server library: it must measure any
// server of the protocol, so it carries its own small codec here.
//
// Header-only so that the tests compile it directly. Nothing here is thread-safe; each
// connection owns its own PacketReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::load {

// Longest payload a server accepts from a client.
inline constexpr size_t kMaxClientPayload = 8188;

struct Packet {
  uint16_t code = 0;
  std::string payload;
};

// Appends one framed packet to `out`. Payloads longer than 65535 bytes cannot be framed;
// callers keep theirs below kMaxClientPayload.
inline void AppendPacket(std::string& out, uint16_t code, std::string_view payload) {
  const size_t len = payload.size() & 0xFFFF;
  out.push_back(static_cast<char>(len & 0xFF));
  out.push_back(static_cast<char>((len >> 8) & 0xFF));
  out.push_back(static_cast<char>(code & 0xFF));
  out.push_back(static_cast<char>((code >> 8) & 0xFF));
  out.append(payload.data(), len);
}

inline std::string EncodePacket(uint16_t code, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  AppendPacket(out, code, payload);
  return out;
}

// Cuts whole packets out of a byte stream. Bytes of an unfinished packet stay buffered
// until the rest arrives; consumed bytes are dropped in one move when it pays.
class PacketReader {
 public:
  void Append(const char* data, size_t n) {
    if (pos_ > 0 && (pos_ >= buf_.size() || pos_ > 65536)) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    buf_.append(data, n);
  }

  // Takes the next complete packet; false when more bytes are needed.
  bool Next(Packet& out) {
    const size_t have = buf_.size() - pos_;
    if (have < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + pos_);
    const size_t len = p[0] | (static_cast<size_t>(p[1]) << 8);
    if (have < len + 4) return false;
    out.code = static_cast<uint16_t>(p[2] | (p[3] << 8));
    out.payload.assign(buf_.data() + pos_ + 4, len);
    pos_ += len + 4;
    return true;
  }

  size_t Buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;
};

// Takes the next argument off the front of `rest`: a double-quoted argument runs to the
// quote that ends the text or is followed by a blank; any other argument runs to the next
// blank. One separating blank is consumed. Good enough for the replies this tool reads
// (result and browse lines, chat lines); it is not the server's full tokenizer.
inline std::string_view NextArg(std::string_view& rest) {
  if (rest.empty()) return {};
  std::string_view arg;
  if (rest.front() == '"') {
    size_t i = 1;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '"' && (i + 1 == rest.size() || rest[i + 1] == ' ')) break;
    }
    arg = rest.substr(1, i - 1);
    rest.remove_prefix(i < rest.size() ? i + 1 : rest.size());
  } else {
    const size_t sp = rest.find(' ');
    arg = rest.substr(0, sp);
    rest.remove_prefix(sp == std::string_view::npos ? rest.size() : sp);
  }
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return arg;
}

inline std::vector<std::string_view> SplitArgs(std::string_view text) {
  std::vector<std::string_view> args;
  while (!text.empty()) args.push_back(NextArg(text));
  return args;
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Command codes this tool sends or reads.
namespace code {
inline constexpr uint16_t kError = 0;
inline constexpr uint16_t kLogin = 2;
inline constexpr uint16_t kLoginAck = 3;
inline constexpr uint16_t kShareFile = 100;
inline constexpr uint16_t kSearch = 200;
inline constexpr uint16_t kSearchResult = 201;
inline constexpr uint16_t kSearchEnd = 202;
inline constexpr uint16_t kPrivateMessage = 205;
inline constexpr uint16_t kBrowse = 211;
inline constexpr uint16_t kBrowseLine = 212;
inline constexpr uint16_t kBrowseEnd = 213;
inline constexpr uint16_t kStats = 214;
inline constexpr uint16_t kJoin = 400;
inline constexpr uint16_t kJoinAck = 405;
inline constexpr uint16_t kChannelSay = 402;
inline constexpr uint16_t kChannelLine = 403;
inline constexpr uint16_t kNotice = 404;
inline constexpr uint16_t kMotd = 621;
inline constexpr uint16_t kPing = 751;
inline constexpr uint16_t kPong = 752;
inline constexpr uint16_t kShareDirectory = 870;
}  // namespace code

}  // namespace velkor::load
