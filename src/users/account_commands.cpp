// Commands by which a logged-in user changes its own account data: speed (700), password
// (701) and data port (703; clients that log in with port 0 send their real port with it
// right after the login), an administrator's change of another user's password (753), and
// the two small answers every client gets: no resume search (215 -> 217) and empty
// statistics (10123 -> 10124).
#include <string>

#include "config/message_ids.h"
#include "server/server.h"
#include "core/text.h"
#include "net/link_port.h"
#include "net/commands.h"
#include "net/dispatch.h"
#include "users/command_rows.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/replies.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kBadSpeed = "不正な回線速度です";
constexpr const char* kPasswordChanged = "パスワードが変更されました";
constexpr const char* kAlterPasswordDenied = "パスワードの変更に失敗しました: アクセス拒否";

// The remote administrators of linked servers keep their passwords out of other servers'
// reach.
bool IsLinkRemoteAdmin(const Server& s, const std::string& lowerNick) {
  if (LinkCount(s) == 0) return false;
  for (const LinkedServerReport& r : LinkedServerReports(s))
    if (!r.remote_admin.empty() && r.remote_admin == lowerNick) return true;
  return false;
}

}  // namespace

// Answered whatever the sender's state: a logged-in sender (also one of another server)
// through the reply helper, a connection before its login directly.
void Handler_EmptyStats(Server& s) {
  if (s.current.user) {
    ReplyToSender(s, 10124, "0 0 0 0 0");
  } else if (s.current.connection) {
    s.current.connection->SendCmd(10124, "0 0 0 0 0");
  }
}

// No resume search is offered; the client learns so at once.
void Handler_ResumeSearch(Server& s) {
  if (s.current.connection) s.current.connection->SendCmd(217, "");
}

void Handler_ChangeSpeed(Server& s) {
  TOnlineUser* u = s.current.user;
  const std::string& payload = s.current.cmd.cmd;
  const int64_t speed = ParseIntDef(payload, -1);
  if (speed < 0 || speed > 10) return ReplyError(s, kBadSpeed, false);
  // Setting the speed one already has is what some WinMX clients do that pose as others.
  TLocalUser* c = s.current.connection;
  if (speed == u->Speed && s.current.query == kQueryClient && c && c != s.users->ConsoleUser && !CheckWinMX(s, *c))
    return;
  u->Speed = static_cast<uint8_t>(speed);
  if (!u->IsLocal()) return;
  // The three-minute task sends the new figures to the links.
  if (u->Local) {
    u->Local->Set(TLocalUser::kNeedsSync);
  } else {
    ForwardToServers(s, 700, u->Nick, payload, nullptr);
  }
}

void Handler_ChangePassword(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TOnlineUser* u = s.current.user;
  const std::string hash = HashPassword(s.current.args[0]);
  if (hash == u->Password) return;
  u->Password = hash;
  if (TRegisteredUser* reg = s.users->RegisteredUsers.Find(u->Nick)) reg->password = hash;
  if (!u->IsLocal()) return;
  ReplyError(s, kPasswordChanged, true);
  ForwardToServers(s, 701, u->Nick, s.current.cmd.cmd, nullptr);
}

void Handler_ChangeDataPort(Server& s) {
  TOnlineUser* u = s.current.user;
  const std::string& payload = s.current.cmd.cmd;
  if (!CheckArgInRange(s, payload, 0, 65535)) return;
  const auto port = static_cast<uint16_t>(ParseIntDef(payload, 0));
  if (port == u->DataPort) return;
  u->DataPort = port;
  if (u->IsLocal()) ForwardToServers(s, 703, u->Nick, payload, nullptr);
}

void Handler_AlterPassword(Server& s) {
  if (!CheckLevel(s, "", kLevelAdmin)) return;
  if (!CheckArgCount(s, 2)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string nick = s.current.args[0];
  if (IsLinkRemoteAdmin(s, LowerCase(nick))) return ReplyAccessDenied(s);
  TOnlineUser* online = s.users->OnlineUsers.Find(nick);
  TRegisteredUser* reg = s.users->RegisteredUsers.Find(nick);
  if (!online && !reg) return ReplyUserOffline(s, nick);
  const int level = online ? online->Level : reg->level;
  if (level >= sender.Level) return ReplyError(s, kAlterPasswordDenied, true);
  const std::string hash = HashPassword(s.current.args[1]);
  if (online) online->Password = hash;
  if (reg) reg->password = hash;
  const std::string& target = online ? online->Nick : reg->nick;
  NotifyStaff(s, 404, kStaffChange, s.messages.Msg5(msg::PASSWORD_CHANGED, sender.Nick, target, ""), true);
  if (sender.IsLocal()) ForwardToServers(s, 753, sender.Nick, s.current.cmd.cmd, nullptr);
}

std::span<const CommandRow> AccountCommands() {
  static constexpr CommandRow kRows[] = {
      {215, Handler_ResumeSearch},
      {700, Handler_ChangeSpeed, kFromAnywhere, true},
      {701, Handler_ChangePassword, kFromAnywhere, true},
      {703, Handler_ChangeDataPort, kFromAnywhere, true},
      {753, Handler_AlterPassword, kFromAnywhere, true},
      {10123, Handler_EmptyStats},
  };
  return kRows;
}

}  // namespace velkor
