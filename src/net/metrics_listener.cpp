/*
 * Answers one HTTP request per connection on the monitoring port. AdmitMetricsConnection gives an
 * accepted socket to a pooled HttpConnection and shortens its login time-out; ReadOwn gathers
 * bytes until the parser decides, then Answer queues the reply or End drops the peer. Releasing
 * the connection calls Recycle, which returns the object to the pool. The `open` count rises on
 * admission and falls in Recycle, and it limits how many are served at once.
 */
#include "net/metrics_listener.h"

#include <cerrno>
#include <exception>

#include "server/server.h"
#include "core/text.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/exposition.h"
#include "net/http.h"
#include "net/socket.h"

namespace velkor {

namespace {

constexpr int kBacklog = 64;

// One request, one answer. The request is kept apart from RecvBuffer: the packet layer's
// questions about a connection (is a frame waiting?) must never read HTTP as packets.
class HttpConnection final : public Connection {
 public:
  // An idle object in the pool is kDone too. Recycle takes kReading to mean a request that never
  // came whole, so Answer and End set kDone first.
  enum class State { kReading, kDone };

  bool IsLink() const override { return false; }
  bool IsLoggedIn() const override { return false; }
  bool Dispatch(Server&) override { return false; }
  bool ReadOwn(Server& s) override;
  void Drop(Server& s, DropCause, int, const char*) override { End(s); }
  void Recycle(Server& s) override;
  std::string TraceText() const override { return "metrics"; }

  void Start() {
    request_.clear();
    state_ = State::kReading;
  }

 private:
  void Answer(Server& s, const HttpRequest& r);
  // Marking it dead is not enough: CheckTimeouts releases only those entries of the dead list
  // whose socket is already closed.
  void End(Server& s) {
    state_ = State::kDone;
    CloseNow(s, *this);
    MarkDead(s, *this);
  }

  std::string request_;
  State state_ = State::kDone;
};

bool HttpConnection::ReadOwn(Server& s) {
  MetricsCounters& counters = s.net.metrics.counters;
  while (state_ == State::kReading && Socket >= 0) {
    char buf[4096];
    // Keeps request_ within the limit: with 5000 bytes held, 3192 remain, so the next read takes
    // at most that and not the full 4096.
    const size_t room = MetricsState::kMostRequestBytes - request_.size();
    size_t count = 0;
    int error = 0;
    sock::IoStatus st = sock::Receive(Socket, buf, std::min(room, sizeof buf), count, error);
    if (st == sock::IoStatus::kWouldBlock) break;
    if (st == sock::IoStatus::kError) {
      End(s);  // the peer went away (or the socket failed) before asking anything
      break;
    }
    request_.append(buf, count);
    s.net.traffic.bytes_in_minute += count;
    HttpRequest r;
    switch (ParseHttpRequest(request_, MetricsState::kMostRequestBytes, r)) {
      case HttpParse::kIncomplete:
        // Leaves only the switch; the loop reads again until the socket would block, and a later
        // call goes on from request_.
        break;
      case HttpParse::kComplete:
        Answer(s, r);
        break;
      case HttpParse::kMalformed:
        counters.dropped_malformed++;
        End(s);
        break;
      case HttpParse::kTooLarge:
        counters.dropped_too_large++;
        End(s);
        break;
    }
  }
  return true;
}

void HttpConnection::Answer(Server& s, const HttpRequest& r) {
  MetricsState& m = s.net.metrics;
  // Ends the loop in ReadOwn, and keeps a release while the answer still waits from counting as a
  // slow request.
  state_ = State::kDone;
  std::string answer;
  if (r.method == "GET" && r.path == "/metrics") {
    m.counters.metrics_requests++;
    answer = HttpResponse(200, ExpositionWriter::kContentType, m.metrics_text ? m.metrics_text(s) : std::string());
  } else if (r.method == "GET" && r.path == "/status") {
    m.counters.status_requests++;
    answer = HttpResponse(200, "application/json", m.status_json ? m.status_json(s) : std::string("{}\n"));
  } else {
    m.counters.other_requests++;
    answer = HttpResponse(404, "text/plain; charset=utf-8", "Not Found\n");
  }
  std::string().swap(request_);
  QueueRaw(s, *this, std::move(answer));
  Flush(s, *this, true);
}

void HttpConnection::Recycle(Server& s) {
  MetricsState& m = s.net.metrics;
  // Released by the time-out while still reading: the request never came whole.
  if (state_ == State::kReading) m.counters.dropped_slow++;
  state_ = State::kDone;
  std::string().swap(request_);
  ResetConnection();
  // CloseMetricsConnections zeroes the count without recycling, so a connection already on the
  // dead list can arrive here at 0; the test stops a wrap-around.
  if (m.open) m.open--;
  m.pool.push_back(this);
}

// The arena owns the objects and the pool only borrows them. A reused object was registered when
// it was made, so only a new one is registered here.
HttpConnection& TakeHttpConnection(Server& s) {
  MetricsState& m = s.net.metrics;
  if (!m.pool.empty()) {
    auto* c = static_cast<HttpConnection*>(m.pool.back());
    m.pool.pop_back();
    return *c;
  }
  m.arena.push_back(std::make_unique<HttpConnection>());
  auto& c = static_cast<HttpConnection&>(*m.arena.back());
  RegisterConnection(s, c);
  return c;
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares Connection,
// and unique_ptr needs the complete type to delete it.
MetricsState::MetricsState() = default;

MetricsState::~MetricsState() {
  for (auto& c : arena) {
    if (c->Socket >= 0) sock::ShutdownClose(c->Socket);
    c->Socket = -1;
  }
}

void OpenMetricsListener(Server& s) {
  Listener& l = s.net.metrics_port;
  l = Listener{};
  const MetricsSettings& cfg = s.settings.metrics;
  if (!cfg.enabled) return;
  int error = EINVAL;  // a number that is no port must not open a wrapped-around one
  if (cfg.port >= 1 && cfg.port <= 65535) {
    l.port = static_cast<uint16_t>(cfg.port);
    l.socket = sock::Listen(cfg.address, l.port, kBacklog, error);
  }
  const std::string where = cfg.address + ":" + std::to_string(cfg.port);
  if (l.socket < 0) {
    s.logs.LogLine(s.settings.colors.clError, "Metrics listener: cannot listen on " + where + " : " + sock::ErrorText(error));
  } else {
    s.net.poller.AddListener(l.socket, kMetricsToken);
    s.logs.LogLine(s.settings.colors.clText, "Metrics listener on http://" + where + "/metrics");
  }
}

void CloseMetricsConnections(Server& s) {
  MetricsState& m = s.net.metrics;
  for (auto& c : m.arena)
    if (c->Socket >= 0) CloseNow(s, *c);
  m.open = 0;
}

void AdmitMetricsConnection(Server& s, int socket) {
  MetricsState& m = s.net.metrics;
  if (m.open >= MetricsState::kMostConnections) {
    m.counters.dropped_busy++;
    sock::ShutdownClose(socket);
    return;
  }
  HttpConnection& c = TakeHttpConnection(s);
  c.Start();
  m.open++;
  AdmitConnection(s, c, socket);
  // Must follow AdmitConnection, which sets ConnectTick. With a login time-out of 30000 ms,
  // ConnectTick moves back 25000 ms, leaving 5000; a time-out of 5000 or less stays as it is.
  ReleaseWithin(s, c, MetricsState::kRequestMs);
}

}  // namespace velkor
