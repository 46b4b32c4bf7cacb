// One directory announcer: the connection to a server-list service, its login line protocol
// and the statistics it sends. The two services are the same machine with different
// settings, messages and thread; AnnouncerKind tables the differences. Everything but the
// connect runs on the worker thread, in the announcer's check of every loop pass.
//
// The line protocol, as this side speaks it:
//   service: "220 <salt>"      we: "USER <user>"
//   service: "300 ..."         we: "PASS <MD5 of salt and password, upper-case hex>"
//   service: "201 ..."         we: "IPPORT <name> <address> <port>", then "STATS ..."
//   service: "200 ..."         (statistics taken; "STATS ..." again every Delay)
//   service: "221 ..."         we close
//   service: 400..1000         we: "QUIT" (and the service closes)
//   anything else that is no number: we log it as an error and close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "announce/connect_thread.h"
#include "config/settings.h"

namespace velkor {

class Server;

// What differs between the two services.
struct AnnouncerKind {
  const char* name;  // "Napigator", "Dagsta" (the check's exception line: "Check" + name)
  bool has_fake_ip;  // the FakeIP setting applies
  AnnouncerSettings Settings::*settings;
  bool LogSettings::*log_switch;
  int32_t ColorSettings::*colour;
  CancelFlag (*start_thread)(AnnouncerConnect);
  // Message table ids.
  int error, reply, send, resolved, disconnect, noresolve, connected, connecting, noconnect, nowelcome,
      autodisconnect;
};

extern const AnnouncerKind kNapigatorKind;
extern const AnnouncerKind kDagstaKind;

class Announcer {
 public:
  explicit Announcer(const AnnouncerKind& kind) : kind_(kind) {}
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // The worker's start: both ticks now, no salt, no thread; then a connect when enabled.
  void Init(Server& s);
  // The supervision of every loop pass: the thread's reports, the service's replies, the
  // 60-second check (no welcome, full server, reconnect) and the statistics every Delay.
  void Check(Server& s);
  // Starts the connect thread when the service is enabled and none runs. Switches the
  // service off when its user, password, host or port is empty.
  void Connect(Server& s);
  // Lets a running connect thread go and closes the connection; the salt is forgotten.
  void Disconnect(Server& s);
  // One line with CR LF, in one send; false when it was not sent (a socket that would
  // block; any other failure also disconnects). `log`: the SEND line shows it.
  bool SendLine(Server& s, const std::string& line, bool log);

  const AnnouncerKind& kind() const { return kind_; }
  int socket() const { return socket_; }
  bool connecting() const { return thread_ != nullptr; }
  const std::string& salt() const { return salt_; }

 private:
  AnnouncerSettings& Config(Server& s) const;
  void Log(Server& s, const std::string& text) const;
  void TakeReports(Server& s);
  void Receive(Server& s);
  void HandleReply(Server& s, const std::string& chunk);
  void LoggedIn(Server& s);
  void SendStats(Server& s);
  void Supervise(Server& s);

  const AnnouncerKind& kind_;
  int socket_ = -1;
  // The running connect thread's cancel flag and job; null when none runs.
  CancelFlag thread_;
  uint64_t job_ = 0;
  std::string attempt_host_;  // the host the running thread was given
  // Shared with the threads, which may outlive this announcer.
  std::shared_ptr<AnnouncerQueue> reports_ = std::make_shared<AnnouncerQueue>();
  std::string salt_;  // from the welcome line; empty until it arrived
  uint32_t check_tick_ = 0;  // start of the current 60-second supervision period
  uint32_t stats_tick_ = 0;  // the last statistics line
};

}  // namespace velkor
