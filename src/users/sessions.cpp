#include "users/sessions.h"

#include <memory>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/server.h"
#include "core/subsystems.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/socket.h"
#include "users/local_user.h"
#include "users/online_users.h"

namespace velkor {

void UserOffline(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender) {
  if (&c == s.ConsoleUser && s.Running()) return;
  try {
    TOnlineUser* u = c.OnlineUser;
    if (u && !u->Nick.empty()) {
      if (s.users.local_users) s.users.local_users--;
      if (s.users.total_users) s.users.total_users--;
      if ((c.ClientKind == 2 || c.ClientKind == 23) && s.users.winmx_users) s.users.winmx_users--;
      ForwardToServers(s, 8014, u->Nick, "", nullptr);
    }
    RemoveFromAllChannels(s, &c);
    ReleaseShares(s, c);
    if (u && s.settings.log.login) {
      if (!text.empty()) {
        s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clOffline), text);
      } else if (!reason.empty()) {
        s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clOffline),
                       s.messages.Msg5(msg::USEROFFLINE, u->Nick, u->Client, std::string(reason), std::string(sender)));
      } else {
        s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clOffline),
                       s.messages.Msg5(msg::USEROFFLINE2, u->Nick, u->Client));
      }
    }
    c.Hotlist.Clear();
    c.IgnoreList.Clear();
    if (u) s.OnlineUsers.Remove(u);
    c.OnlineUser = nullptr;
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in UserOffline (pos=" + std::to_string(s.PositionMarker) + ") : " + e.what());
  }
}

void DisconnectUser(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender,
                    bool immediate) {
  if (&c == s.ConsoleUser) {
    s.logs.LogError("Warning: someone tried to kick console user. (DisconnectUser arguments: reason=\"" +
                    std::string(reason) + "\" text=\"" + std::string(text) + "\" sender=\"" + std::string(sender) +
                    "\" cmd.id=" + std::to_string(s.CurrentCmd.id) + " cmd.cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.CurrentCmd.id), s.CurrentCmd.cmd) +
                    "\" query=" + std::to_string(s.query) + ")");
    return;
  }
  UserOffline(s, c, reason, text, "DisconnectUser-" + std::string(sender));
  if (c.Socket >= 0) {
    if (immediate) {
      s.net.poller.Remove(c.Socket);
      sock::ShutdownClose(c.Socket);
      if (s.net.open_sockets) s.net.open_sockets--;
    } else {
      Flush(s, c, false);
      CloseSocketLater(s, c.Socket);
    }
    c.Socket = -1;
  }
  c.ConnectTick = 0;
  if (!c.InDeadList) {
    c.InDeadList = true;
    s.net.dead.push_back(&c);
  }
}

void CreateConsoleUser(Server& s) {
  if (!s.ConsoleUser) {
    TLocalUser& c = TakeConnection(s);
    s.ConsoleUser = &c;
    s.LocalUsers.insert(s.LocalUsers.begin(), &c);
  }
  TLocalUser& c = *s.ConsoleUser;
  uint32_t ip = c.OnlineUser ? c.OnlineUser->IP : 0;
  if (c.OnlineUser) s.OnlineUsers.Remove(c.OnlineUser);
  TOnlineUser record;
  record.Nick = s.settings.console.user;
  record.Client = "Velkor Console";
  record.Level = 5;
  record.IP = ip;
  record.Speed = static_cast<uint8_t>(s.settings.console.speed);
  record.UserFlags = static_cast<uint32_t>(s.settings.console.user_mode);
  record.LoginTime = s.NowUnix;
  record.Local = &c;
  c.OnlineUser = s.OnlineUsers.Add(record);
  c.ConnectTick = s.NowTick;
}

std::string ConsoleNick(const Server& s) {
  if (s.ConsoleUser && s.ConsoleUser->OnlineUser) return s.ConsoleUser->OnlineUser->Nick;
  return s.settings.console.user;
}

uint32_t ConsoleAddress(const Server& s) {
  return s.ConsoleUser && s.ConsoleUser->OnlineUser ? s.ConsoleUser->OnlineUser->IP : 0;
}

void SetConsoleAddress(Server& s, uint32_t ip) {
  if (s.ConsoleUser && s.ConsoleUser->OnlineUser) s.ConsoleUser->OnlineUser->IP = ip;
}

int ForwardToServers(Server&, int, const std::string&, const std::string&, TOnlineUser*) { return 0; }

void ClearWhowasAndRefused(Server&) {}

}  // namespace velkor
