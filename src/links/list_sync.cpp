// The ban list and the registered-user database across the links: a hub's lists handed to
// the leaves it accepts (8023 to 8026), bans that travel one by one (8021, 8022), and the
// account records with their rule for two versions of one account (8020).
//
// Wiping or replacing a whole list is the accepting server's word during its state exchange
// and nobody else's: 8023 to 8026 are taken only from a server for which our side opened the
// list window (see OpenListWindow), and only until its exchange ends. Otherwise any peer, at
// any time, could empty our bans or hand out accounts.
#include <limits>
#include <optional>

#include "admin/admin.h"
#include "config/message_ids.h"
#include "core/address.h"
#include "core/enums.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// How long a list window stays open at most: the link's first minute.
constexpr uint32_t kListWindowMs = 60000;

template <typename T>
T Number(std::string_view text, T old) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return old;
  return static_cast<T>(*v);
}

// An account as 8020 and 8026 carry it (8 fields); false when the level is none of 0..4.
bool ParseAccount(const Server& s, const std::vector<std::string>& f, TRegisteredUser& out) {
  out.nick = f[0];
  out.password = f[1];
  std::optional<int64_t> level = ParseInt(f[2]);
  out.level = level ? static_cast<int32_t>(std::clamp<int64_t>(*level, -1, 5)) : ParseLevel(f[2], s.settings.levels);
  if (out.level < kLevelLeech || out.level > kLevelElite) return false;
  out.downloads = Number<int32_t>(f[3], 0);
  out.uploads = Number<int32_t>(f[4], 0);
  out.address = ParseAddress(f[5]);
  if (out.address == 0) out.address = Number<uint32_t>(f[5], 0);
  out.last_seen = Number<uint32_t>(f[6], 0);
  out.flags = Number<uint32_t>(f[7], 0) & ~kUserChatting;
  return !out.nick.empty() && !out.password.empty();
}

void ReplaceAccount(Server& s, const TRegisteredUser& account) {
  s.users->RegisteredUsers.Delete(account.nick);
  s.users->RegisteredUsers.Add(account);
}

// A ban as 8021 and 8024 carry it: mask, setter, set time, expiry, reason (the rest).
std::optional<TBan> ParseBan(const std::string& payload) {
  const std::vector<std::string> f = SplitArgs(payload);
  if (f.size() <= 3) return std::nullopt;
  const TBanMask mask = SplitMask(f[0]);
  TBan ban;
  ban.nick = mask.nick;
  ban.ip = mask.ip;
  ban.admin = CleanFieldText(f[1]);
  ban.time = Number<uint32_t>(f[2], 0);
  ban.expires = Number<uint32_t>(f[3], 0);
  ban.reason = CleanFieldText(SkipArgs(payload, 4));
  return ban;
}

bool BanExists(Server& s, const TBan& ban) {
  const TBanMask mask = SplitMask(JoinMask(ban.nick, ban.ip));
  return s.admin->BanList.IndexOf(mask.nick, mask.ip) >= 0;
}

// The local online user of that nickname (the console included), or null.
TOnlineUser* LocalUser(Server& s, std::string_view nick) {
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  return u && u->IsLocal() && u->Local ? u : nullptr;
}

bool IsConsoleUser(const Server& s, const TOnlineUser& u) { return u.Local == s.users->ConsoleUser; }

// An account that another server holds in a later version, with another password: its user
// here cannot be who the account now belongs to.
void DropForAccount(Server& s, TOnlineUser& u, const std::string& serverName, const std::string& reason,
                    bool noteAddress) {
  TLocalUser& c = *u.Local;
  c.SendCmd(404, s.messages.Msg1(msg::KICKMSG2, serverName));
  if (noteAddress && u.Level < kLevelModerator) NoteRefusedAddress(s, AddressText(u.IP));
  DisconnectUser(s, c, reason, "", reason, false);
}

// Step 4 of 8020: what the account means for its user online here.
void ApplyAccountToUser(Server& s, const TRegisteredUser& account) {
  TOnlineUser* u = LocalUser(s, account.nick);
  if (!u) return;
  const TServer* origin = s.links->CurrentServer;
  if (u->Password == account.password) {
    if (account.level > u->Level && u->Level != kLevelConsole) {
      const auto level = static_cast<uint8_t>(account.level);
      const std::string levelName = LevelName(level, s.settings.levels);
      const std::string host = origin ? origin->Host : std::string();
      u->Local->SendCmd(404, s.messages.Msg5(msg::SERVER_SET_YOUR_LEVEL, host, levelName, static_cast<int64_t>(level)));
      // The staff hear of it before the user joins them: it was told already.
      NotifyStaff(s, 404, kStaffLevel,
                  s.messages.Msg5(msg::SERVER_LEVEL_CHANGED, host, u->Nick, levelName, static_cast<int64_t>(level)),
                  false);
      SetUserLevel(s, *u, level);
    }
    u->UserFlags = (u->UserFlags & ~kUserMuzzled) | (account.flags & kUserMuzzled);
    AnnounceUserToLinks(s, *u);
    return;
  }
  if (IsConsoleUser(s, *u)) return;
  // Its departure would store the user's own record over the account; the account stays.
  const TRegisteredUser* stored = s.users->RegisteredUsers.Find(account.nick);
  const bool kept = stored && stored->password == account.password;
  DropForAccount(s, *u, DisplayName(s, origin), "Handler_SyncRegistered2", true);
  if (kept) ReplaceAccount(s, account);
}

}  // namespace

std::string AccountRecord(const TRegisteredUser& account) {
  std::vector<std::string> f = {account.nick,
                                account.password,
                                std::to_string(account.level),
                                std::to_string(account.downloads),
                                std::to_string(account.uploads),
                                AddressText(account.address),
                                std::to_string(account.last_seen),
                                std::to_string(account.flags)};
  return JoinArgs(f);
}

std::string BanLinkRecord(const TBan& ban) {
  std::string record = JoinMask(ban.nick, ban.ip) + " " + QuoteArg(ban.admin) + " " + std::to_string(ban.time) + " " +
                       std::to_string(ban.expires);
  if (!ban.reason.empty()) record += " " + ban.reason;
  return record;
}

void SendRegisteredUser(Server& s, const TRegisteredUser& account, TServer* server, bool direct) {
  const std::string record = AccountRecord(account);
  if (direct && server) {
    SendToServer(s, *server, 8020, record);
  } else if (server) {
    ForwardToServer(s, server, 8020, "", record);
  } else {
    ForwardToServers(s, 8020, "", record, nullptr);
  }
}

void OpenListWindow(Server& s, TServer& server) {
  server.ListsFromPeer = true;
  server.ListsSince = s.NowTick;
}

void CloseListWindow(TServer& server) { server.ListsFromPeer = false; }

bool ListWindowOpen(const Server& s, const TServer* server) {
  return server && server->LoggedIn && server->ListsFromPeer && TickDiff(s.NowTick, server->ListsSince) < kListWindowMs;
}

void SendBanList(Server& s, TServer& server) {
  ForwardToServer(s, &server, 8023, "", "");
  const TBanList& bans = s.admin->BanList;
  for (size_t i = 0; i < bans.Count(); ++i) {
    if (i % 50 == 49) s.Yield();
    ForwardToServer(s, &server, 8024, "", BanLinkRecord(bans.Items(i)));
  }
}

void SendRegisteredUsers(Server& s, TServer& server) {
  ForwardToServer(s, &server, 8025, "", "");
  size_t n = 0;
  s.users->RegisteredUsers.ForEach([&](const TRegisteredUser& account) {
    if (++n % 50 == 0) s.Yield();
    ForwardToServer(s, &server, 8026, "", AccountRecord(account));
  });
}

void Handler_SyncRegistered(Server& s) {
  s.PositionMarker = 7240;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 7) return;
  TRegisteredUser received;
  if (!ParseAccount(s, f, received)) return;
  TRegisteredUser* ours = s.users->RegisteredUsers.Find(received.nick);
  if (ours && ours->password != received.password) {
    if (ours->last_seen > received.last_seen) {
      SendRegisteredUser(s, *ours, nullptr, false);
    } else if (received.last_seen > ours->last_seen) {
      // The user leaves first: its departure stores its own record, which must not outlive
      // the later one.
      TOnlineUser* u = LocalUser(s, received.nick);
      if (u && u->Level != kLevelConsole && !IsConsoleUser(s, *u)) {
        const TServer* origin = s.links->CurrentServer;
        DropForAccount(s, *u, origin ? origin->Host : std::string(), "Handler_SyncRegistered", false);
      }
      ReplaceAccount(s, received);
      SendRegisteredUser(s, received, nullptr, false);
    }
    return;
  }
  s.PositionMarker = 7241;
  if (ours) {
    if (received.last_seen > ours->last_seen) {
      ReplaceAccount(s, received);
    } else if (ours->last_seen > received.last_seen) {
      SendRegisteredUser(s, *ours, nullptr, false);
      return;
    }
  } else if (received.level != kLevelUser || (received.flags & kUserMuzzled) ||
             s.settings.accept_remote_user_registrations) {
    s.users->RegisteredUsers.Add(received);
  }
  s.PositionMarker = 7242;
  ApplyAccountToUser(s, received);
}

void Handler_SyncBan(Server& s) {
  std::optional<TBan> ban = ParseBan(s.current.cmd.cmd);
  if (!ban || ban->time == 0 || BanExists(s, *ban)) return;
  if (ban->expires != 0 && ban->expires < s.NowUnix) return;
  s.admin->BanList.Add(*ban);
}

void Handler_ServerTimedBan(Server& s) {
  const std::string& payload = s.current.cmd.cmd;
  const std::vector<std::string> f = SplitArgs(payload);
  if (f.size() < 3) return;
  const auto seconds = Number<uint32_t>(f[2], 0);
  if (seconds == 0 || s.admin->BanList.IndexOf(f[0]) >= 0) return;
  // The reason comes quoted; a peer that sends it bare has it as the rest of the line.
  const std::string reason = f.size() == 4 ? f[3] : SkipArgs(payload, 3);
  AddServerBan(s, f[0], f[1], seconds, false, reason);
}

void Handler_ClearBans(Server& s) {
  if (!ListWindowOpen(s, s.links->CurrentServer)) return;
  s.admin->BanList.Clear();
}

void Handler_AddBan(Server& s) {
  if (!ListWindowOpen(s, s.links->CurrentServer)) return;
  std::optional<TBan> ban = ParseBan(s.current.cmd.cmd);
  if (ban && !BanExists(s, *ban)) s.admin->BanList.Add(*ban);
}

void Handler_ClearRegistered(Server& s) {
  if (!ListWindowOpen(s, s.links->CurrentServer)) return;
  s.users->RegisteredUsers.Clear();
}

void Handler_ReplaceRegistered(Server& s) {
  if (!ListWindowOpen(s, s.links->CurrentServer)) return;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  TRegisteredUser account;
  if (f.size() <= 7 || !ParseAccount(s, f, account)) return;
  ReplaceAccount(s, account);
}

}  // namespace velkor
