/*
 * Takes a local connection from a finished login to its departure, keeping the user totals, online
 * table, staff list and links in step. UserOnline needs the connection to have its online record
 * already; DisconnectUser runs UserOffline, then closes the socket and marks the connection dead.
 * Both UserOnline and UserOffline set s.PositionMarker as they go, and UserOffline's catch prints
 * the last value. The console user takes another path: CreateConsoleUser gives it a record without
 * UserOnline, and DisconnectUser refuses to end it.
 */
#include "users/sessions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "server/server.h"
#include "users/users.h"
#include "core/text.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/socket.h"
#include "users/hotlist.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/users.h"

namespace velkor {

namespace {

uint32_t Colour(int32_t c) { return static_cast<uint32_t>(c); }

bool IsWinMXKind(uint8_t kind) { return kind == kClientWinMX || kind == kClientWinMXFake; }

}  // namespace

void UserOnline(Server& s, TLocalUser& c, std::string_view registrationText) {
  TOnlineUser* u = c.OnlineUser;
  if (!u) return;
  s.PositionMarker = 3001;
  c.ConnectTick = s.NowTick;
  u->LoginTime = s.NowUnix;
  AnnounceUserToLinks(s, *u);
  s.Yield();

  s.PositionMarker = 3002;
  // The friend notice and its sound sit under the login log switch too, and a new registration
  // takes the first branch, so it raises neither.
  if (s.settings.log.login) {
    const std::string address = AddressText(u->IP);
    if (!registrationText.empty()) {
      s.logs.LogLine(Colour(s.settings.colors.clOnline),
                     s.messages.Msg5(msg::USERREGISTER, u->Nick, u->Client, address, std::string(registrationText)));
    } else {
      s.logs.LogLine(Colour(s.settings.colors.clOnline), s.messages.Msg5(msg::USERONLINE, u->Nick, u->Client, address));
      if (s.users->FriendsList.Contains(u->Nick, true)) {
        NotifyStaff(s, 404, kStaffFriend, s.messages.Msg5(msg::FRIENDLOGIN, u->Nick, u->Client, address), true);
        if (s.settings.friend_sound) s.ToWindowQueue.Post(WindowRecord::kPlaySound, 0, s.ProgramDir + "friendlogin.wav");
      }
    }
  }

  s.PositionMarker = 3003;
  s.totals.users.logins_this_minute++;

  s.PositionMarker = 3004;
  if (u->Level >= kLevelModerator) {
    const std::string levelName = LevelName(u->Level, s.settings.levels);
    c.SendCmd(404, s.messages.Msg5(msg::SERVER_SET_YOUR_LEVEL, s.settings.report_host, levelName,
                                   static_cast<int64_t>(u->Level)));
    // The user itself does not get the staff notice about its own level.
    const uint8_t level = u->Level;
    // NotifyStaff picks its receivers by level, so the level drops to User for the length of the
    // call. The texts use the saved copies, and the real level must be back before NoteStaffLevel
    // reads it below.
    u->Level = kLevelUser;
    NotifyStaff(s, 404, kStaffLevel,
                s.messages.Msg5(msg::SERVER_LEVEL_CHANGED, s.settings.report_host, u->Nick, levelName,
                                static_cast<int64_t>(level)),
                false);
    u->Level = level;
  }

  NoteStaffLevel(s, c);

  s.PositionMarker = 3005;
  c.SendCmd(751, "server");
  if (IsWinMXKind(c.ClientKind)) s.totals.users.winmx_users++;

  s.PositionMarker = 3007;
  // These steps of one keep the totals current between runs of CountStats, which replaces
  // total_users with a fresh sum. UserOffline takes the same steps back.
  UserCounters& n = s.totals.users;
  n.local_users++;
  if (n.local_users > n.peak_local_users) n.peak_local_users = n.local_users;
  n.connections_since_start++;
  n.total_users++;
  if (n.total_users > n.peak_total_users) n.peak_total_users = n.total_users;

  s.PositionMarker = 3008;
  TellWatchersOnline(s, *u, &c);

  s.PositionMarker = 3009;
  c.Clear(TLocalUser::kNeedsSync);
  // SendStats answers the sender of the current command, so the new user stands in as sender for
  // this call and the previous one is put back.
  TOnlineUser* sender = s.current.user;
  s.current.user = u;
  SendStats(s);
  s.current.user = sender;
}

// Console is tested first, so that registered_only cannot store it. With that setting off, an
// unmuzzled user of level User is kept only if an account already exists.
bool KeepsRegistration(const Server& s, const TOnlineUser& u) {
  if (u.Level == kLevelConsole) return false;
  if (s.settings.registered_only) return true;
  if (u.Level != kLevelUser || (u.UserFlags & kUserMuzzled)) return true;
  return s.users->RegisteredUsers.Find(u.Nick) != nullptr;
}

void UserOffline(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender) {
  // While the server runs the console user stays online; its departure goes through only once
  // s.Running() is false.
  if (&c == s.users->ConsoleUser && s.Running()) return;
  // A std::exception from a step skips the remaining steps and is logged with the marker of the
  // step reached. It does not reach DisconnectUser, which still closes the socket.
  try {
    TOnlineUser* u = c.OnlineUser;
    s.PositionMarker = 3101;
    if (u && !u->Nick.empty()) {
      // The zero tests keep a counter from dropping below 0, which can come up for total_users
      // because CountStats rewrites it from the links' reports.
      if (s.totals.users.local_users) s.totals.users.local_users--;
      if (s.totals.users.total_users) s.totals.users.total_users--;
      if (IsWinMXKind(c.ClientKind) && s.totals.users.winmx_users) s.totals.users.winmx_users--;
      RememberWhowas(s, *u);
      ForwardToServers(s, 8014, u->Nick, "", nullptr);
    }
    s.PositionMarker = 3102;
    if (u && s.users->departure.leave_channels) s.users->departure.leave_channels(s, *u);
    s.PositionMarker = 3103;
    // Shares are released even for a connection that never got an online record; everything after
    // this needs one.
    if (s.users->departure.release_shares) s.users->departure.release_shares(s, c);
    if (!u) return;

    s.PositionMarker = 3104;
    if (u->Level == kLevelConsole) {
      s.users->RegisteredUsers.Delete(u->Nick);
    } else if (KeepsRegistration(s, *u)) {
      SaveRegisteredFromOnline(s, *u);
    }

    s.PositionMarker = 3105;
    if (s.settings.log.login) {
      // A ready-made text wins over a reason, and the sender is logged only with a reason:
      // CheckWinMX passes a text, so its sender name does not show in this line.
      if (!text.empty()) {
        s.logs.LogLine(Colour(s.settings.colors.clOffline), std::string(text));
      } else if (!reason.empty()) {
        s.logs.LogLine(Colour(s.settings.colors.clOffline),
                       s.messages.Msg5(msg::USEROFFLINE, u->Nick, u->Client, std::string(reason), std::string(sender)));
      } else {
        s.logs.LogLine(Colour(s.settings.colors.clOffline), s.messages.Msg5(msg::USEROFFLINE2, u->Nick, u->Client));
      }
    }

    s.PositionMarker = 3106;
    TellWatchersOffline(s, *u, &c, true);

    s.PositionMarker = 3107;
    c.Hotlist.Clear();
    c.IgnoreList.Clear();
    // The dispatch context must not keep pointing at a record that is about to leave the table.
    if (s.current.user == u) s.current.user = nullptr;
    s.users->OnlineUsers.Remove(u);
    NoteStaffLevel(s, c);  // no longer logged in: off the staff
    c.OnlineUser = nullptr;
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in UserOffline (pos=" + std::to_string(s.PositionMarker) + ") : " + e.what());
  }
}

void DisconnectUser(Server& s, TLocalUser& c, std::string_view reason, std::string_view text, std::string_view sender,
                    bool immediate) {
  if (&c == s.users->ConsoleUser) {
    s.logs.LogError("Warning: someone tried to kick console user. (DisconnectUser arguments: reason=\"" +
                    std::string(reason) + "\" text=\"" + std::string(text) + "\" sender=\"" + std::string(sender) +
                    "\" cmd.id=" + std::to_string(s.current.cmd.id) + " cmd.cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) +
                    "\" query=" + std::to_string(s.current.query) + ")");
    return;
  }
  UserOffline(s, c, reason, text, "DisconnectUser-" + std::string(sender));
  if (immediate) {
    CloseNow(s, c);
  } else if (c.Socket >= 0) {
    // Pending output, such as a last 404, gets its chance before the delayed close. Setting the
    // socket to -1 then makes a second delayed disconnect skip this branch.
    Flush(s, c, false);
    CloseSocketLater(s, c.Socket);
    c.Socket = -1;
  }
  MarkDead(s, c);
}

void CreateConsoleUser(Server& s) {
  if (!s.users->ConsoleUser) {
    TLocalUser& c = TakeConnection(s);
    s.users->ConsoleUser = &c;
    s.users->LocalUsers.insert(s.users->LocalUsers.begin(), &c);
  }
  TLocalUser& c = *s.users->ConsoleUser;
  // On a repeated call the connection is reused and only its record is replaced. The address is
  // read before the old record goes, since the settings do not supply it; the first time it is 0.
  uint32_t ip = c.OnlineUser ? c.OnlineUser->IP : 0;
  if (c.OnlineUser) s.users->OnlineUsers.Remove(c.OnlineUser);
  TOnlineUser record;
  record.Nick = s.settings.console.user;
  record.Client = "Velkor Console";
  record.Level = 5;
  record.IP = ip;
  record.Speed = static_cast<uint8_t>(s.settings.console.speed);
  record.UserFlags = static_cast<uint32_t>(s.settings.console.user_mode);
  record.LoginTime = s.NowUnix;
  record.Local = &c;
  c.OnlineUser = s.users->OnlineUsers.Add(record);
  c.ConnectTick = s.NowTick;
  NoteStaffLevel(s, c);
}

// Safe to repeat: a connection is added only when missing and erased only when present. A
// moderator lowered to User is erased by the first call, and a second changes nothing.
void NoteStaffLevel(Server& s, TLocalUser& c) {
  std::vector<TLocalUser*>& staff = s.users->staff;
  auto at = std::find(staff.begin(), staff.end(), &c);
  const bool isStaff = c.IsLoggedIn() && c.OnlineUser->Level >= kLevelModerator;
  if (isStaff && at == staff.end()) staff.push_back(&c);
  if (!isStaff && at != staff.end()) staff.erase(at);
}

void SetUserLevel(Server& s, TOnlineUser& u, uint8_t level) {
  u.Level = level;
  if (u.IsLocal() && u.Local) NoteStaffLevel(s, *u.Local);
}

std::string ConsoleNick(const Server& s) {
  if (s.users->ConsoleUser && s.users->ConsoleUser->OnlineUser) return s.users->ConsoleUser->OnlineUser->Nick;
  return s.settings.console.user;
}

uint32_t ConsoleAddress(const Server& s) {
  return s.users->ConsoleUser && s.users->ConsoleUser->OnlineUser ? s.users->ConsoleUser->OnlineUser->IP : 0;
}

void SetConsoleAddress(Server& s, uint32_t ip) {
  // The change goes through the table instead of writing IP directly; without a console record
  // nothing happens.
  if (s.users->ConsoleUser && s.users->ConsoleUser->OnlineUser) s.users->OnlineUsers.ChangeAddress(s.users->ConsoleUser->OnlineUser, ip);
}

void ClearWhowasAndRefused(Server& s) {
  // Cache and keys are emptied together, because WhowasKeys has to cover every key that may be in
  // the cache.
  s.users->WhowasCache.Clear();
  s.users->WhowasKeys.clear();
  s.users->RefusedAddresses.clear();
}

}  // namespace velkor
