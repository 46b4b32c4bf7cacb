/*
 * Fetches one page over a fresh socket, with a single deadline shared by connecting, sending and
 * receiving. HttpGet sends the whole request, then collects bytes and runs ParseHead over them
 * again after each read until the announced length is there, the peer closes or a limit is
 * reached. The socket is closed before the collected text is judged, and the result holds either a
 * status with a body or an error text.
 */
#include "net/http_client.h"

#include <chrono>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "net/socket.h"

namespace velkor {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Never negative: once the deadline has passed the wait gets 0 milliseconds.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The status code and the body's length, once the header is in; nullopt before.
struct Head {
  int status = 0;
  size_t body_at = 0;
  // Stays empty when no usable Content-Length was sent; the body then runs to the close of the
  // connection.
  std::optional<size_t> length;
};

std::optional<Head> ParseHead(const std::string& text) {
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  Head h;
  h.body_at = end + 4;
  std::string_view head(text.data(), end);
  size_t lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200" the code occupies positions 9 to 11, hence the minimum of 12 characters.
  // Anything else leaves the status at 0, which HttpGet reports as not an HTTP answer.
  if (statusLine.substr(0, 5) == "HTTP/" && statusLine.size() >= 12) {
    std::optional<int64_t> code = ParseInt(statusLine.substr(9, 3));
    h.status = code ? static_cast<int>(*code) : 0;
  }
  while (lineEnd != std::string_view::npos) {
    size_t start = lineEnd + 2;
    // Moved on before the line is examined, so the continue statements below cannot repeat a line.
    // The last header line has no line end inside head, which makes this npos and ends the loop.
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (LowerCase(std::string(TrimView(line.substr(0, colon)))) != "content-length") continue;
    std::optional<int64_t> n = ParseInt(TrimView(line.substr(colon + 1)));
    if (n && *n >= 0) h.length = static_cast<size_t>(*n);
  }
  return h;
}

}  // namespace

HttpFetch HttpGet(const std::string& address, uint16_t port, const std::string& path, int timeoutMs,
                  size_t maxBytes) {
  HttpFetch out;
  // Taken before the connect, so time spent connecting shortens what is left for the exchange.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  int error = 0;
  int fd = sock::ConnectWithin(address, port, timeoutMs, error);
  if (fd < 0) {
    out.error = sock::ErrorText(error);
    return out;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  while (sent < request.size()) {
    size_t n = 0;
    sock::IoStatus st = sock::Send(fd, request.data() + sent, request.size() - sent, n, error);
    if (st == sock::IoStatus::kError) break;
    sent += n;
    // A full socket buffer is no failure; sending resumes at the unsent rest when the socket is
    // writable again.
    if (st == sock::IoStatus::kWouldBlock && !sock::WaitReady(fd, true, MsLeft(deadline))) break;
  }
  std::string text;
  bool closed = false;
  // Entered only when the request went out completely. Exits are by break, so that the close below
  // is reached on all of them.
  while (sent == request.size()) {
    std::optional<Head> head = ParseHead(text);
    if (head && head->length && text.size() >= head->body_at + *head->length) break;
    // The size is tested before a read, so text can pass maxBytes by at most one buffer.
    if (closed || text.size() > maxBytes) break;
    if (!sock::WaitReady(fd, false, MsLeft(deadline))) break;
    char buf[8192];
    size_t n = 0;
    sock::IoStatus st = sock::Receive(fd, buf, sizeof buf, n, error);
    if (st == sock::IoStatus::kOk) text.append(buf, n);
    if (st == sock::IoStatus::kError) closed = true;  // the end of an answer without a length
  }
  sock::ShutdownClose(fd);
  std::optional<Head> head = ParseHead(text);
  if (sent < request.size()) {
    out.error = "the request could not be sent";
  } else if (!head || head->status == 0) {
    out.error = text.empty() ? "no answer" : "not an HTTP answer";
  } else if (head->length && text.size() < head->body_at + *head->length) {
    out.error = "the answer was cut short";
  } else {
    out.status = head->status;
    // Bytes after the announced length are left out of the body.
    out.body = text.substr(head->body_at, head->length ? *head->length : std::string::npos);
  }
  return out;
}

}  // namespace velkor
