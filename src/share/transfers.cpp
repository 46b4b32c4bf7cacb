#include "share/transfers.h"

#include <string>

#include "config/message_ids.h"
#include "core/enums.h"
#include "server/server.h"
#include "share/share.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/commands.h"
#include "net/link_port.h"
#include "share/command_rows.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kPingNoServer = "サーバーへのpingに失敗しました: そのようなサーバーはありません";

// The name of the server a user is on: ours for a local user.
std::string ServerNameOf(const Server& s, const TOnlineUser& u) { return velkor::ServerNameOf(s, u.Server); }

// 750 with `payload` to the linked server whose name or alias is `lower_name`; false when
// the network has no such server.
bool PingLinkedServer(Server& s, const std::string& lower_name, const std::string& payload) {
  return SendToNamedServer(s, lower_name, 750, payload);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A sender below Moderator whom the (local) target ignores is answered as if the target
// were offline.
bool Ignored(Server& s, const TOnlineUser& sender, const TOnlineUser& target) {
  if (!target.IsLocal() || !target.Local || sender.Level >= kLevelModerator) return false;
  return IsIgnoring(s, *target.Local, LowerCase(sender.Nick));
}

bool FirewalledPair(const TOnlineUser& a, const TOnlineUser& b) { return a.DataPort == 0 && b.DataPort == 0; }

// A command for a user on another server goes to that server alone, once, from the sender's
// own server.
void Forward(Server& s, TOnlineUser& target) {
  if (!s.current.connection) return;
  SendToNetworkServer(s, target.Server, s.current.cmd.id, s.current.user->Nick + " " + s.current.cmd.cmd);
}

void LogTransfer(Server& s, const std::string& line) {
  if (s.settings.log.transfers) s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clTransfer), line);
}

void CountTransfer(Server& s) { s.net.traffic.transfers_minute++; }

// "<sender> <IP> <DataPort> "<file>" <checksum> <Speed>": where the other side connects to.
std::string Endpoint(const TOnlineUser& u, const std::string& file) {
  return u.Nick + " " + std::to_string(u.IP) + " " + std::to_string(u.DataPort) + " " + Quoted(file) + " " +
         kNoChecksum + " " + std::to_string(u.Speed);
}

// 203 and 500: the downloader asks; a refusal always gets 609 so the client stops waiting.
void DownloadRequest(Server& s, bool firewalled_request) {
  if (!CheckArgCount(s, 2)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string nick = s.current.args[0];
  const std::string file = s.current.args[1];
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  if (!target) {
    ReplyToSender(s, 609, s.current.cmd.cmd);
    ReplyUserOffline(s, nick);
    return;
  }
  if (!target->IsLocal()) {
    Forward(s, *target);
    return;
  }
  if (Ignored(s, sender, *target)) {
    ReplyToSender(s, 609, s.current.cmd.cmd);
    ReplyUserOffline(s, nick);
    return;
  }
  if (FirewalledPair(sender, *target)) {
    ReplyToSender(s, 609, s.current.cmd.cmd);
    ReplyError(s, s.messages.Msg(msg::BOTH_FIREWALLED), true);
    return;
  }
  if (firewalled_request) {
    SendToUser(s, target, 501, Endpoint(sender, file));
  } else {
    SendToUser(s, target, 607, sender.Nick + " " + Quoted(file) + " " + std::to_string(sender.Speed));
  }
}

// 608 and 609: the uploader answers a 607; the target is the downloader.
void UploadAnswer(Server& s, bool accepted) {
  if (!CheckArgCount(s, 2)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string nick = s.current.args[0];
  const std::string file = s.current.args[1];
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  if (!target) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!target->IsLocal()) {
    // The uploader's server counts the transfer, not the downloader's.
    if (accepted && s.current.connection) {
      LogTransfer(s, s.messages.Msg5(msg::TRANSFERLOG5, file, target->Nick,
                                     ServerNameOf(s, *target), sender.Nick));
      CountTransfer(s);
    }
    Forward(s, *target);
    return;
  }
  if (Ignored(s, sender, *target)) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (FirewalledPair(sender, *target)) {
    ReplyError(s, s.messages.Msg(msg::BOTH_FIREWALLED), true);
    return;
  }
  if (!accepted) {
    std::string text = sender.Nick;
    text += ' ';
    text += SkipArgs(s.current.cmd.cmd, 1);
    SendToUser(s, target, 609, text);
    return;
  }
  if (sender.IsLocal()) {
    LogTransfer(s, s.messages.Msg5(msg::TRANSFERLOG3, file, target->Nick, sender.Nick));
  } else {
    LogTransfer(s, s.messages.Msg5(msg::TRANSFERLOG4, file, target->Nick, sender.Nick,
                                   ServerNameOf(s, sender)));
  }
  CountTransfer(s);
  SendToUser(s, target, 204, Endpoint(sender, file));
}

// 626, 751 and 752 pass "<sender> [<rest>]" on to the named user; "server" is the
// server's own name in these commands and is dropped without a reply.
void PassOn(Server& s, bool check_ignore) {
  if (!CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  if (!target) {
    if (!SameText(nick, "server")) ReplyUserOffline(s, nick);
    return;
  }
  if (check_ignore && Ignored(s, *s.current.user, *target)) {
    ReplyUserOffline(s, nick);
    return;
  }
  std::string text = s.current.user->Nick;
  if (s.current.args.size() > 1) {
    text += ' ';
    text += SkipArgs(s.current.cmd.cmd, 1);
  }
  SendToUser(s, target, s.current.cmd.id, text);
}

uint16_t Up(uint16_t v) { return v == UINT16_MAX ? v : static_cast<uint16_t>(v + 1); }
uint16_t Down(uint16_t v) { return v == 0 ? v : static_cast<uint16_t>(v - 1); }

}  // namespace

uint64_t TransferCount(const Server& s) { return s.net.traffic.transfers_total + s.net.traffic.transfers_minute; }

void Handler_DownloadRequest(Server& s) { DownloadRequest(s, false); }

void Handler_PushRequest(Server& s) { DownloadRequest(s, true); }

void Handler_UploadAccept(Server& s) { UploadAnswer(s, s.current.cmd.id == 608); }

void Handler_QueueLimit(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string nick = s.current.args[0];
  const std::string file = s.current.args[1];
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  if (!target) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!target->IsLocal()) {
    Forward(s, *target);
    return;
  }
  const uint32_t size = sender.IsLocal() && sender.Local ? SharedFileSize(*sender.Local, file) : 0;
  const std::string limit = s.current.args.size() > 2 ? s.current.args[2] : "0";
  SendToUser(s, target, 620, sender.Nick + " " + Quoted(file) + " " + std::to_string(size) + " " + limit);
}

void Handler_LinkSpeed(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  const std::string& nick = s.current.cmd.cmd;
  if (TOnlineUser* u = s.users->OnlineUsers.Find(nick)) {
    ReplyToSender(s, 601, u->Nick + " " + std::to_string(u->Speed));
  } else {
    ReplyUserOffline(s, nick);
  }
}

void Handler_DataPortError(Server& s) {
  PassOn(s, false);
}

void Handler_PingUser(Server& s) {
  PassOn(s, true);
}

void Handler_PongUser(Server& s) {
  TLocalUser* c = s.current.connection;
  const bool remote = !s.current.user->IsLocal() || c == nullptr;
  if (!remote && !c->Has(TLocalUser::kAnsweredPing) && SameText(s.current.cmd.cmd, "server")) {
    // The answer to the ping the server sent at login.
    c->Set(TLocalUser::kAnsweredPing);
    return;
  }
  PassOn(s, false);
}

void Handler_ServerPing(Server& s) {
  if (s.current.query == kQueryServerUser) {
    SendToUser(s, s.current.user, 750, s.current.cmd.cmd);
    return;
  }
  if (!CheckArgCount(s, 1)) return;
  const std::string name = LowerCase(s.current.args[0]);
  if (name == LowerCase(s.settings.report_host) || name == LowerCase(s.settings.alias)) {
    ReplyToSender(s, 750, s.current.cmd.cmd);
  } else if (PingLinkedServer(s, name, s.current.user->Nick + " " + s.current.cmd.cmd)) {
  } else if (IsDigits(s.current.args[0])) {
    // A number names no server: the client measures the round trip to this one.
    ReplyToSender(s, 750, s.current.cmd.cmd);
  } else {
    ReplyError(s, kPingNoServer, true);
  }
}

void Handler_TransferNotice(Server& s) {
  TOnlineUser* u = s.current.user;
  if (u->Level < kLevelUser) return;
  switch (s.current.cmd.id) {
    case 218:
      u->Downloads = Up(u->Downloads);
      u->TotalDownloads = Up(u->TotalDownloads);
      break;
    case 219:
      u->Downloads = Down(u->Downloads);
      break;
    case 220:
      u->Uploads = Up(u->Uploads);
      u->TotalUploads = Up(u->TotalUploads);
      break;
    case 221:
      u->Uploads = Down(u->Uploads);
      break;
    default:
      return;
  }
  if (u->IsLocal() && u->Local) u->Local->Set(TLocalUser::kNeedsSync);
}

// Transfers are between users: a service or a channel line cannot ask for one.
std::span<const CommandRow> TransferCommands() {
  static constexpr CommandRow kRows[] = {
      {203, Handler_DownloadRequest, kFromClient | kFromServerUser, true},
      {500, Handler_PushRequest, kFromClient | kFromServerUser, true},
      {608, Handler_UploadAccept, kFromClient | kFromServerUser, true},
      {609, Handler_UploadAccept, kFromClient | kFromServerUser, true},
      {619, Handler_QueueLimit, kFromClient | kFromServerUser, true},
      {218, Handler_TransferNotice, kFromClient | kFromServerUser, true},
      {219, Handler_TransferNotice, kFromClient | kFromServerUser, true},
      {220, Handler_TransferNotice, kFromClient | kFromServerUser, true},
      {221, Handler_TransferNotice, kFromClient | kFromServerUser, true},
      {600, Handler_LinkSpeed, kFromAnywhere, true},
      {626, Handler_DataPortError, kFromAnywhere, true},
      {750, Handler_ServerPing, kFromAnywhere, true},
      {751, Handler_PingUser, kFromAnywhere, true},
      {752, Handler_PongUser, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
