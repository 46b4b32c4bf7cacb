#include "net/side_services.h"

#include <algorithm>
#include <chrono>

#include "core/server.h"
#include "core/text.h"
#include "links/links.h"
#include "net/connections.h"
#include "net/socket.h"
#include "users/local_user.h"
#include "users/sessions.h"

namespace velkor {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

std::string FirstPortText(const Server& s) {
  return std::to_string(s.settings.ports.empty() ? 8888 : s.settings.ports.front());
}

// Unframed text on a reply-only connection, which closes once it has been sent.
void QueueRaw(TLocalUser& c, std::string text) {
  c.Set(TLocalUser::kCloseAfterSend);
  c.SendQueue.Append(std::move(text));
}

}  // namespace

void SendWebAnswer(Server& s, TLocalUser& c) {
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
        FirstPortText(s) + "</ADDRESS>\r\n" + "</BODY></HTML>";
  }
  c.RecvLength = 0;
  QueueRaw(c, std::move(text));
  MarkForService(s, c);
}

void AnswerOldReport(Server& s, TLocalUser& c) {
  int step = 0;
  try {
    step = 1;
    std::string text = std::to_string(s.users.total_users) + " " + std::to_string(s.shares.NetworkFiles) + " 0.00 " +
                       std::to_string(s.shares.NetworkBytes) + " 0";
    QueueRaw(c, std::move(text));
    MarkForService(s, c);
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptOldReport.  i=" + std::to_string(step));
  }
}

void AnswerNewReport(Server& s, TLocalUser& c) {
  int step = 0;
  try {
    step = 1;
    std::vector<std::string> lines;
    bool hideHub = s.settings.new_report.hide_hub;
    auto gib = [](uint64_t bytes) { return std::to_string(static_cast<uint64_t>(static_cast<double>(bytes) / kGiB)); };
    if (!(hideHub && s.settings.max_users <= 9)) {
      lines.push_back(s.settings.alias + " " + std::to_string(s.settings.napigator.report_port) + " " +
                      std::to_string(s.users.local_users) + " " + std::to_string(s.settings.max_users) + " " +
                      std::to_string(s.shares.LocalFiles) + " " + gib(s.shares.LocalBytes) + " " +
                      ConsoleNick(s));
    }
    step = 2;
    uint64_t maxUsers = static_cast<uint64_t>(std::max(0, s.settings.max_users));
    for (const LinkedServerReport& r : LinkedServerReports(s)) {
      maxUsers += r.max_users;
      if (hideHub && r.max_users <= 9) continue;
      lines.push_back(r.name + " " + std::to_string(r.port) + " " + std::to_string(r.users) + " " +
                      std::to_string(r.max_users) + " " + std::to_string(r.files) + " " + gib(r.bytes) + " " +
                      r.operator_nick);
    }
    step = 3;
    std::sort(lines.begin(), lines.end());
    std::string text = std::to_string(lines.size()) + " " + std::to_string(s.users.total_users) + " " +
                       std::to_string(maxUsers) + " " + std::to_string(s.shares.NetworkFiles) + " " +
                       gib(s.shares.NetworkBytes);
    for (const std::string& line : lines) text += "\r\n" + line;
    QueueRaw(c, std::move(text));
    MarkForService(s, c);
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptNewReport.  i=" + std::to_string(step));
  }
}

void AnswerMeta(Server& s, int socket) {
  try {
    s.PositionMarker = 9001;
    int64_t best = std::max<int64_t>(0, static_cast<int64_t>(s.settings.max_users) - s.users.local_users);
    const LinkedServerReport* chosen = nullptr;
    std::vector<LinkedServerReport> links = LinkedServerReports(s);
    for (const LinkedServerReport& r : links) {
      if (r.users >= r.max_users) continue;
      int64_t room = static_cast<int64_t>(r.max_users) - static_cast<int64_t>(r.users);
      if (room > best) {
        best = room;
        chosen = &r;
      }
    }
    s.PositionMarker = 9002;
    std::string answer;
    if (chosen) {
      NoteRedirect(s, *chosen);
      std::vector<std::string> addresses = sock::Resolve(chosen->host);
      answer = (addresses.empty() ? chosen->host : addresses.front()) + ":" + std::to_string(chosen->port);
    } else {
      std::string address = s.report_host_resolver.FirstAddress();
      answer = address.empty() ? "127.0.0.1:8888" : address + ":" + FirstPortText(s);
    }
    answer += "\r";
    size_t count = 0;
    int error = 0;
    sock::Send(socket, answer.data(), answer.size(), count, error);
    s.net.traffic.bytes_out_minute += count;
    CloseSocketLater(s, socket);
  } catch (const std::exception&) {
    s.logs.LogError("Exception in AcceptMeta. pos=" + std::to_string(s.PositionMarker));
  }
}

// ---------------------------------------------------------------- HostResolver

HostResolver::~HostResolver() { Stop(); }

void HostResolver::Start(const std::string& host, int refreshSeconds) {
  Stop();
  stop_ = false;
  thread_ = std::thread([this, host, refreshSeconds] { Run(host, refreshSeconds); });
}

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

void HostResolver::Run(std::string host, int refreshSeconds) {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    lock.unlock();
    std::vector<std::string> found = sock::Resolve(host);
    lock.lock();
    if (!found.empty()) addresses_ = std::move(found);
    wake_.wait_for(lock, std::chrono::seconds(refreshSeconds), [this] { return stop_; });
  }
}

}  // namespace velkor
