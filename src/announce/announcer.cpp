/*
 * Keeps this server listed with a service by driving a small state machine from Check, once per
 * loop pass. Connect starts a thread that opens the socket; TakeReports adopts the result, and
 * only when no thread is left does Supervise read replies, check the connection and send
 * statistics. HandleReply answers the login steps in turn until LoggedIn gives the address. The
 * state is in three members: thread_ is set while connecting, socket_ is 0 or more while
 * connected, and salt_ is non-empty once the service has greeted.
 */
#include "announce/announcer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "announce/announce.h"
#include "config/message_ids.h"
#include "core/text.h"
#include "net/connections.h"
#include "net/socket.h"
#include "server/server.h"

namespace velkor {

// The values follow the member order of AnnouncerKind. The message ids are all plain ints, so two
// swapped ones would compile and only show as wrong log lines.
const AnnouncerKind kNapigatorKind = {
    "Napigator",
    true,
    &Settings::napigator,
    &LogSettings::napigator,
    &ColorSettings::clNapigator,
    &TNapigatorThread::Start,
    msg::NAPIGATOR_ERROR,
    msg::NAPIGATOR_REPLY,
    msg::NAPIGATOR_SEND,
    msg::NAPIGATOR_RESOLVED,
    msg::NAPIGATOR_DISCONNECT,
    msg::NAPIGATOR_NORESOLVE,
    msg::NAPIGATOR_CONNECTED,
    msg::NAPIGATOR_CONNECTING,
    msg::NAPIGATOR_NOCONNECT,
    msg::NAPIGATOR_NOWELCOME,
    msg::NAPIGATOR_AUTODISCONNECT,
};

const AnnouncerKind kDagstaKind = {
    "Dagsta",
    false,
    &Settings::dagsta,
    &LogSettings::dagsta,
    &ColorSettings::clDagsta,
    &TDagstaThread::Start,
    msg::DAGSTA_ERROR,
    msg::DAGSTA_REPLY,
    msg::DAGSTA_SEND,
    msg::DAGSTA_RESOLVED,
    msg::DAGSTA_DISCONNECT,
    msg::DAGSTA_NORESOLVE,
    msg::DAGSTA_CONNECTED,
    msg::DAGSTA_CONNECTING,
    msg::DAGSTA_NOCONNECT,
    msg::DAGSTA_NOWELCOME,
    msg::DAGSTA_AUTODISCONNECT,
};

namespace {

constexpr uint32_t kSupervisionPeriod = 60000;  // ms
constexpr int32_t kMinDelay = 60000;             // ms between statistics lines, at least
constexpr int32_t kReconnectMargin = 20;         // users below max_users before a full server lists again
constexpr size_t kMostReplyBytes = 1024;

bool Due(uint32_t now, uint32_t since, uint32_t period) { return TickDiff(now, since) > period; }

std::string Md5Upper(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The service's port text as a port; 0 when it is none.
uint16_t PortOf(const std::string& text) {
  // The range is checked on 64 bits before the cast, so 70000 gives 0 and is not cut down to 4464.
  std::optional<int64_t> v = ParseInt(Trim(text));
  return v && *v > 0 && *v <= 65535 ? static_cast<uint16_t>(*v) : 0;
}

// A dotted address as the one decimal number a.b.c.d = a*2^24 + b*2^16 + c*2^8 + d; any
// other text stays as it is.
std::string FakeAddress(const std::string& address) {
  return sock::IsNumericAddress(address) ? AddressNumberTextNetworkOrder(address) : address;
}

bool Full(const Server& s) { return static_cast<int64_t>(s.totals.users.local_users) >= s.settings.max_users; }

// A full server lists again only this far below its limit, so that it does not come and go
// with every login.
bool WellBelowLimit(const Server& s) {
  // With max_users 1000 and auto_disconnect on, the announcer leaves at 1000 local users and
  // returns at 979 or fewer.
  return static_cast<int64_t>(s.totals.users.local_users) < static_cast<int64_t>(s.settings.max_users) - kReconnectMargin;
}

}  // namespace

// The thread is told to stop but not waited for; it closes its own socket, and the queue stays
// alive through the thread's shared copy.
Announcer::~Announcer() {
  if (thread_) thread_->store(true);
  if (socket_ >= 0) sock::ShutdownClose(socket_);
}

AnnouncerSettings& Announcer::Config(Server& s) const { return s.settings.*kind_.settings; }

void Announcer::Log(Server& s, const std::string& text) const {
  if (s.settings.log.*kind_.log_switch) s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.*kind_.colour), text);
}

void Announcer::Init(Server& s) {
  check_tick_ = stats_tick_ = s.NowTick;
  salt_.clear();
  thread_.reset();
  job_ = 0;
  Connect(s);
}

void Announcer::Connect(Server& s) {
  AnnouncerSettings& cfg = Config(s);
  // A field of blanks counts as empty. The setting itself is switched off, so supervision stops
  // trying until it is enabled again.
  if (cfg.enabled && (Trim(cfg.user).empty() || Trim(cfg.password).empty() || Trim(cfg.host).empty() ||
                      Trim(cfg.port).empty()))
    cfg.enabled = false;
  if (!cfg.enabled || thread_) return;
  if (socket_ >= 0) {
    CloseSocketLater(s, socket_);
    socket_ = -1;
  }
  Log(s, s.Msg(kind_.connecting));
  attempt_host_ = Trim(cfg.host);
  // The new number must be taken before it is copied to the thread: reports of earlier threads
  // then no longer match job_ and are dropped.
  job_++;
  AnnouncerConnect args;
  args.queue = reports_;
  args.job = job_;
  args.host = attempt_host_;
  args.port = PortOf(cfg.port);
  args.lookup = s.announce->resolve;
  thread_ = kind_.start_thread(std::move(args));
}

// check_tick_ is left alone, so the time of a reconnect is still up to Supervise.
void Announcer::Disconnect(Server& s) {
  if (thread_) {
    thread_->store(true);
    thread_.reset();
  }
  if (socket_ >= 0) {
    Log(s, s.Msg(kind_.disconnect));
    CloseSocketLater(s, socket_);
    socket_ = -1;
  }
  salt_.clear();
}

bool Announcer::SendLine(Server& s, const std::string& line, bool log) {
  if (socket_ < 0) return false;
  const std::string data = line + "\r\n";
  size_t count = 0;
  int error = 0;
  sock::IoStatus st = sock::Send(socket_, data.data(), data.size(), count, error);
  // Nothing was sent, so the connection is still in step and stays open; the line is not kept for
  // a later try.
  if (st == sock::IoStatus::kWouldBlock) return false;
  if (st == sock::IoStatus::kError) {
    Disconnect(s);
    return false;
  }
  s.net.traffic.bytes_out_minute += count;
  if (count < data.size()) {
    // The rest of a cut line would run into the next one: the service could only misread it.
    Disconnect(s);
    return false;
  }
  if (log) Log(s, s.messages.Msg1(kind_.send, line));
  return true;
}

void Announcer::TakeReports(Server& s) {
  AnnouncerReport r;
  while (reports_->Take(r)) {
    if (!thread_ || r.job != job_) {
      // A thread let go (a disconnect, a new start) that still finished its connect.
      if (r.socket >= 0) sock::ShutdownClose(r.socket);
      continue;
    }
    switch (r.kind) {
      case AnnouncerReport::Kind::kResolved:
        Log(s, s.messages.Msg5(kind_.resolved, attempt_host_, r.address));
        break;
      case AnnouncerReport::Kind::kResolveFailed:
        Log(s, s.messages.Msg1(kind_.noresolve, attempt_host_));
        // The next try waits for the next supervision point, like a failed connect.
        check_tick_ = s.NowTick;
        break;
      case AnnouncerReport::Kind::kConnectFailed:
        check_tick_ = stats_tick_ = s.NowTick;
        Log(s, s.messages.Msg1(kind_.noconnect, sock::ErrorText(r.error)));
        break;
      case AnnouncerReport::Kind::kConnected:
        check_tick_ = stats_tick_ = s.NowTick;
        socket_ = r.socket;
        s.net.open_sockets++;
        // A new connection is greeted anew: an old salt must not pass for its welcome.
        salt_.clear();
        Log(s, s.Msg(kind_.connected));
        break;
    }
    // Clearing thread_ here lets Check go on to Supervise in the same pass. kResolved is not
    // final, so the thread still counts as running after it.
    if (r.Final()) thread_.reset();
  }
}

// Reads at most once per pass; what exceeds kMostReplyBytes waits for a later pass and is then
// handled as a reply of its own.
void Announcer::Receive(Server& s) {
  char buf[kMostReplyBytes];
  size_t count = 0;
  int error = 0;
  sock::IoStatus st = sock::Receive(socket_, buf, sizeof buf, count, error);
  if (st == sock::IoStatus::kWouldBlock) return;
  if (st == sock::IoStatus::kError) {
    Disconnect(s);
    return;
  }
  s.net.traffic.bytes_in_minute += count;
  std::string chunk(buf, count);
  for (char& c : chunk)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  HandleReply(s, Trim(chunk));
}

// Whatever one read brought is one reply: several lines that came together count as the
// first one's code.
void Announcer::HandleReply(Server& s, const std::string& chunk) {
  AnnouncerSettings& cfg = Config(s);
  std::vector<std::string> fields = SplitLine(chunk);
  // -1 stands for a reply that does not begin with a number. Numbers without a branch below, such
  // as 250, are ignored and leave the connection open.
  int64_t code = -1;
  if (!fields.empty())
    if (std::optional<int64_t> v = ParseInt(fields[0])) code = *v;
  auto reply = [&](const std::string& text) { Log(s, s.messages.Msg1(kind_.reply, text)); };
  if (code == 220) {
    reply(chunk);
    // An empty salt_ means no welcome yet, so a welcome without a salt is stored as one blank;
    // otherwise Supervise would close the connection. The blank is trimmed off again before
    // hashing.
    salt_ = fields.size() > 1 && !fields[1].empty() ? fields[1] : " ";
    SendLine(s, "USER " + cfg.user, true);
  } else if (code == 300) {
    reply(chunk);
    // The password's line is never shown, not even its hash.
    if (SendLine(s, "PASS " + Md5Upper(Trim(salt_) + Trim(cfg.password)), false))
      Log(s, s.messages.Msg1(kind_.send, "PASS *****"));
  } else if (code == 201) {
    reply(chunk);
    LoggedIn(s);
  } else if (code == 200) {
    reply("200 stats updated.");
  } else if (code == 221) {
    reply(chunk);
    Disconnect(s);
  } else if (code >= 400 && code <= 1000) {
    reply(chunk);
    SendLine(s, "QUIT", true);
  } else if (code == -1) {
    Log(s, s.messages.Msg1(kind_.error, chunk));
    Disconnect(s);
  } else if (code < -1 || code > 1000) {
    Disconnect(s);
  }
}

void Announcer::LoggedIn(Server& s) {
  AnnouncerSettings& cfg = Config(s);
  const std::string& name = s.settings.report_host;
  std::string address = Trim(cfg.report_ip);
  // The worker never waits for a name: the own name's address comes from its resolver.
  if (address.empty()) address = s.net.report_host_resolver.FirstAddress();
  if (address.empty()) {
    Log(s, s.messages.Msg1(kind_.noresolve, name));
    address = "127.0.0.1";
  }
  if (kind_.has_fake_ip && cfg.fake_ip) address = FakeAddress(address);
  if (!SendLine(s, "IPPORT " + name + " " + address + " " + std::to_string(cfg.report_port), true)) return;
  check_tick_ = stats_tick_ = s.NowTick;
  SendStats(s);
}

void Announcer::SendStats(Server& s) {
  // Set before the socket check, so that a closed connection also waits a full period instead of
  // coming here every pass.
  stats_tick_ = s.NowTick;
  if (socket_ < 0) return;
  const NetworkTotals& t = s.totals;
  SendLine(s,
           "STATS " + s.settings.report_host + " " + std::to_string(t.users.total_users) + " " +
               std::to_string(t.shares.NetworkFiles) + " 0 " + std::to_string(t.shares.NetworkBytes) + " 0",
           true);
}

void Announcer::Supervise(Server& s) {
  AnnouncerSettings& cfg = Config(s);
  // Replies are read first, so a welcome that has already arrived counts before the no-welcome
  // check.
  if (socket_ >= 0) Receive(s);
  if (Due(s.NowTick, check_tick_, kSupervisionPeriod)) {
    // check_tick_ restarts when the connection opens, so the service gets one full period to send
    // its welcome.
    if (socket_ >= 0 && salt_.empty()) {
      Log(s, s.Msg(kind_.nowelcome));
      Disconnect(s);
    } else if (socket_ >= 0 && cfg.auto_disconnect && Full(s)) {
      Log(s, s.Msg(kind_.autodisconnect));
      Disconnect(s);
    }
    // While no connection is open and no attempt starts, check_tick_ is not renewed: the test then
    // runs every pass, and the connect starts as soon as the service is enabled and the user count
    // allows it.
    if (socket_ >= 0)
      check_tick_ = s.NowTick;
    else if (!s.settings.network_hub && (!cfg.auto_disconnect || WellBelowLimit(s)))
      Connect(s);
  }
  // A delay below 60000, also a negative one, is raised before the cast; -1 cast as it is would
  // make a period of about 49 days.
  if (Due(s.NowTick, stats_tick_, static_cast<uint32_t>(std::max(cfg.delay, kMinDelay)))) SendStats(s);
}

void Announcer::Check(Server& s) {
  try {
    TakeReports(s);
    // Connect closes the old socket before it starts a thread, so there is nothing to read or
    // supervise while one runs.
    if (thread_) return;
    Supervise(s);
  } catch (const std::exception& e) {
    s.logs.LogError(std::string("Exception in Check") + kind_.name + " : " + e.what());
  } catch (...) {
    s.logs.LogError(std::string("Exception in Check") + kind_.name + " : unknown exception");
  }
}

}  // namespace velkor
