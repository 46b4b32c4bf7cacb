/*
 * Sends one request over a fresh TestClient and steps the server until the header and the body
 * announced by Content-Length have arrived. The result is empty when connecting fails, that header
 * is missing or 400 rounds were not enough.
 */
#include "support/http_ask.h"

#include "support/test_client.h"

namespace velkor::test {

std::optional<HttpAnswer> AskHttp(const std::function<void()>& pump, uint16_t port, const std::string& request) {
  TestClient c;
  if (!c.Connect(port)) return std::nullopt;
  c.SendRaw(request);
  std::string got;
  for (int i = 0; i < 400; ++i) {
    got += c.ReadRaw(pump, 1);
    const size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos || got.size() < 12) continue;
    HttpAnswer a;
    a.head = got.substr(0, end);
    // In "HTTP/1.1 200" the status digits sit at 9 to 11, hence the 12 bytes required above.
    a.status = std::stoi(got.substr(9, 3));
    const size_t at = a.head.find("Content-Length: ");
    if (at == std::string::npos) return std::nullopt;
    const size_t length = std::stoul(a.head.substr(at + 16));
    if (got.size() < end + 4 + length) continue;
    a.body = got.substr(end + 4, length);
    return a;
  }
  return std::nullopt;
}

}  // namespace velkor::test
