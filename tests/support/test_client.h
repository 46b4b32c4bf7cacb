// A small Napster client for protocol tests: connects over loopback, frames commands in
// either byte order and reads framed replies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velkor::test {

struct Packet {
  uint32_t code = 0;
  std::string payload;
};

class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connect(uint16_t port);
  void Close();
  bool connected() const { return fd_ >= 0; }
  // The client's own port (the server sees it as the peer port).
  uint16_t local_port() const;

  void set_big_endian(bool on) { big_endian_ = on; }
  // Receive buffer size of the next connection (0: the system's default).
  void set_receive_buffer(int bytes) { receive_buffer_ = bytes; }
  // Frames and sends one command.
  bool Send(uint32_t code, const std::string& payload);
  // Sends bytes as they are.
  bool SendRaw(const std::string& bytes);

  // Reads one packet, calling `pump` between attempts (the server's loop); nothing when
  // none arrived within `attempts` pumps.
  std::optional<Packet> Read(const std::function<void()>& pump, int attempts = 400);
  // Reads packets until one with `code` arrives (others are skipped).
  std::optional<Packet> ReadUntil(uint32_t code, const std::function<void()>& pump, int attempts = 400);
  // Everything that arrives within `attempts` pumps, unframed.
  std::string ReadRaw(const std::function<void()>& pump, int attempts = 50);
  // True when the server closed the connection within `attempts` pumps.
  bool WaitClosed(const std::function<void()>& pump, int attempts = 400);

 private:
  // Moves what the socket holds into the buffer; false when the peer closed.
  bool Fill();

  int fd_ = -1;
  bool big_endian_ = false;
  int receive_buffer_ = 0;
  bool peer_closed_ = false;
  std::string buffer_;
};

}  // namespace velkor::test
