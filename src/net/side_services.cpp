/*
 * Answers peers that are not ordinary clients: browsers, two kinds of status report, and clients
 * asking which server has the most room. Browser and report answers are queued on a Connection,
 * while the meta answer is sent straight to a bare socket that is then given up for closing. Host
 * names are looked up on one thread per HostResolver, which publishes its results under a mutex,
 * so the answering code reads the last known address and does not wait for DNS.
 */
#include "net/side_services.h"

#include <algorithm>
#include <chrono>

#include "server/server.h"
#include "core/text.h"
#include "net/link_port.h"
#include "net/connections.h"
#include "net/socket.h"
#include "net/connection.h"

namespace velkor {

namespace {

// Whole units of 2^30 bytes, rounded down: 1610612736 bytes (1.5 units) gives 1, and anything
// below one unit gives 0.
std::string Gigabytes(uint64_t bytes) { return std::to_string(bytes >> 30); }

// The nickname the reports show for this server's operator.
std::string OperatorNick(const Server& s) {
  return s.net.console_nick ? s.net.console_nick() : s.settings.console.user;
}

}  // namespace

// The first setting within 1 to 65535 wins; entries outside that range are passed over, and 8888
// stands in when none fits.
uint16_t FirstConfiguredPort(const Server& s) {
  for (int32_t port : s.settings.ports)
    if (port > 0 && port <= 65535) return static_cast<uint16_t>(port);
  return 8888;
}

void SendWebAnswer(Server& s, Connection& c) {
  std::string text;
  if (!s.settings.redirect_url.empty()) {
    text = "HTTP/1.0 301 Moved Permanently\r\nServer: Apache/1.3.22\r\nConnection: close\r\n";
    text += "Location: " + s.settings.redirect_url + "\r\n\r\n";
  } else {
    text = "HTTP/1.0 200 OK\r\nServer: Apache/1.3.22\r\nConnection: close\r\n";
    text += "Content-Type: text/html\r\n\r\n";
    text +=
        "<HTML><HEAD>\r\n<TITLE>403 Forbidden</TITLE>\r\n</HEAD><BODY>\r\n<H1>Forbidden</H1>\r\nYou don't have "
        "permission to access this server.<P>\r\n<HR>\r\n<ADDRESS>Apache/1.3.22 Server at localhost Port " +
        std::to_string(FirstConfiguredPort(s)) + "</ADDRESS>\r\n" + "</BODY></HTML>";
  }
  // Forgets the request, otherwise HoldsWork would find it at the front of the buffer again and
  // bring the connection back for another answer.
  c.RecvLength = 0;
  QueueRaw(s, c, std::move(text));
}

void AnswerOldReport(Server& s, Connection& c) {
  int step = 0;
  try {
    step = 1;
    std::string text = std::to_string(s.totals.users.total_users) + " " + std::to_string(s.totals.shares.NetworkFiles) + " 0.00 " +
                       std::to_string(s.totals.shares.NetworkBytes) + " 0";
    QueueRaw(s, c, std::move(text));
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptOldReport.  i=" + std::to_string(step));
  }
}

// The first line carries the number of server lines and the network totals; one line per listed
// server follows, sorted as text and so by name first.
std::string NewReportText(const Server& s, const std::vector<LinkedServerReport>& servers) {
  std::vector<std::string> lines;
  bool hideHub = s.settings.new_report.hide_hub;
  // A hub (a server for at most 9 users) can keep itself out of the list.
  if (!(hideHub && s.settings.max_users <= 9)) {
    lines.push_back(s.settings.alias + " " + std::to_string(s.settings.napigator.report_port) + " " +
                    std::to_string(s.totals.users.local_users) + " " + std::to_string(s.settings.max_users) + " " +
                    std::to_string(s.totals.shares.LocalFiles) + " " + Gigabytes(s.totals.shares.LocalBytes) + " " + OperatorNick(s));
  }
  // Capacity counts hidden hubs too: with 100 places here and a hidden linked hub of 9, the report
  // lists one server but 109 places. A negative local setting counts as 0.
  uint64_t maxUsers = static_cast<uint64_t>(std::max(0, s.settings.max_users));
  for (const LinkedServerReport& r : servers) {
    maxUsers += r.max_users;
    if (hideHub && r.max_users <= 9) continue;
    lines.push_back(r.name + " " + std::to_string(r.port) + " " + std::to_string(r.users) + " " +
                    std::to_string(r.max_users) + " " + std::to_string(r.files) + " " + Gigabytes(r.bytes) + " " +
                    r.operator_nick);
  }
  std::sort(lines.begin(), lines.end());
  std::string text = std::to_string(lines.size()) + " " + std::to_string(s.totals.users.total_users) + " " +
                     std::to_string(maxUsers) + " " + std::to_string(s.totals.shares.NetworkFiles) + " " +
                     Gigabytes(s.totals.shares.NetworkBytes);
  for (const std::string& line : lines) text += "\r\n" + line;
  return text;
}

// The logged step tells whether collecting the linked servers (1) or building and queueing the
// text (3) threw.
void AnswerNewReport(Server& s, Connection& c) {
  int step = 0;
  try {
    step = 1;
    std::vector<LinkedServerReport> servers = LinkedServerReports(s);
    step = 3;
    QueueRaw(s, c, NewReportText(s, servers));
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptNewReport.  i=" + std::to_string(step));
  }
}

// Picks the linked server with the most free places, or null when none beats this one. The
// comparison is strict, so ties stay local and then go to the earlier entry: with 50 places here
// and 50, 80 and 80 on the links, the first 80 is chosen. The result points into `servers` and is
// valid only as long as that vector is.
const LinkedServerReport* ChooseMetaServer(int64_t localRoom, const std::vector<LinkedServerReport>& servers) {
  int64_t best = std::max<int64_t>(0, localRoom);
  const LinkedServerReport* chosen = nullptr;
  for (const LinkedServerReport& r : servers) {
    if (r.users >= r.max_users) continue;
    int64_t room = static_cast<int64_t>(r.max_users) - static_cast<int64_t>(r.users);
    if (room > best) {
      best = room;
      chosen = &r;
    }
  }
  return chosen;
}

std::string MetaAnswer(Server& s, const std::vector<LinkedServerReport>& servers) {
  // Negative when more users are on than the limit allows; ChooseMetaServer treats that as no
  // room.
  int64_t localRoom = static_cast<int64_t>(s.settings.max_users) - static_cast<int64_t>(s.totals.users.local_users);
  if (const LinkedServerReport* chosen = ChooseMetaServer(localRoom, servers)) {
    NoteRedirect(s, *chosen);
    // Names resolve off the worker thread; until the first answer is back the client gets
    // the name itself, which it can resolve as well as we can.
    std::string address = s.net.link_host_names.FirstAddress(chosen->host);
    return (address.empty() ? chosen->host : address) + ":" + std::to_string(chosen->port);
  }
  std::string address = s.net.report_host_resolver.FirstAddress();
  return address.empty() ? "127.0.0.1:8888" : address + ":" + std::to_string(FirstConfiguredPort(s));
}

void AnswerMeta(Server& s, int socket) {
  try {
    // The marker lets the log tell a failure while building the answer (9001) from one while
    // sending it (9002).
    s.PositionMarker = 9001;
    std::string answer = MetaAnswer(s, LinkedServerReports(s)) + "\r";
    s.PositionMarker = 9002;
    size_t count = 0;
    int error = 0;
    sock::Send(socket, answer.data(), answer.size(), count, error);
    s.net.traffic.bytes_out_minute += count;
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptMeta. pos=" + std::to_string(s.PositionMarker));
  }
  CloseSocketLater(s, socket);  // answered or not, the socket is done with
}

// ---------------------------------------------------------------- HostResolver

HostResolver::~HostResolver() { Stop(); }

void HostResolver::Start(const std::string& host, int refreshSeconds) {
  // The old thread must be joined first: assigning to a joinable std::thread ends the program, and
  // a late lookup could store the old host's addresses after the clear below.
  Stop();
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    addresses_.clear();  // another host's addresses are not this one's
  }
  thread_ = std::thread([this, host, refreshSeconds] { Run(host, refreshSeconds); });
}

// Harmless when no thread runs. The flag is set under the mutex so that the worker cannot test it,
// miss the notification and sleep a full interval. The join may block for as long as a lookup in
// progress takes.
void HostResolver::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::string HostResolver::FirstAddress() const {
  std::lock_guard lock(mutex_);
  return addresses_.empty() ? std::string() : addresses_.front();
}

// Numeric addresses need no lookup. Another name gets its own resolver, and so its own thread, on
// first use; that call usually returns empty because the lookup has just begun, and later calls
// read what it found.
std::string HostNameCache::FirstAddress(const std::string& host) {
  if (host.empty()) return {};
  if (sock::IsNumericAddress(host)) return host;
  auto it = resolvers_.find(host);
  if (it == resolvers_.end()) {
    // The cap bounds the number of threads; names beyond it stay unresolved, and MetaAnswer then
    // hands out the name itself.
    if (resolvers_.size() >= kMostNames) return {};
    it = resolvers_.emplace(host, std::make_unique<HostResolver>()).first;
    it->second->Start(host);
  }
  return it->second->FirstAddress();
}

void HostResolver::Run(std::string host, int refreshSeconds) {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // The lookup can take seconds, so it runs unlocked and FirstAddress stays quick meanwhile.
    lock.unlock();
    std::vector<std::string> found = sock::Resolve(host);
    lock.lock();
    // A failed lookup keeps the addresses found earlier.
    if (!found.empty()) addresses_ = std::move(found);
    // Sleeps until the next refresh; the predicate lets Stop cut this short and ignores spurious
    // wake-ups.
    wake_.wait_for(lock, std::chrono::seconds(refreshSeconds), [this] { return stop_; });
  }
}

}  // namespace velkor
