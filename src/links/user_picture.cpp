// The users of the network as the links carry them: the user record (8012 to one server,
// 8013 to all), the transfer counts (8017), a departure (8014), and how a record that
// arrives joins, updates or collides with the online table.
//
// A record is taken only from the direction in which its home server lies, and only with a
// nickname that could have logged in; a peer cannot hand us a Console of its choosing or a
// user that stands in for one of ours.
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

// The fields of a user record, counted from 1.
enum RecordField : size_t {
  kNick = 1, kPassword, kClient, kLevel, kIp, kDataPort, kTotalUploads, kTotalDownloads, kUploads, kDownloads,
  kUploadLimit, kUploadQueue, kSpeed, kSharedCount, kHome, kFlags, kLoginTime, kRecordFields = kLoginTime,
};

const std::string& Field(const std::vector<std::string>& f, size_t number) { return f[number - 1]; }

template <typename T>
T Number(std::string_view text, T old) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return old;
  return static_cast<T>(*v);
}

// A level as a number or a level name; what is no level of ours reads as User.
uint8_t RecordLevel(const Server& s, std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  if (v) return static_cast<uint8_t>(*v >= 0 && *v <= kLevelConsole ? *v : int64_t{kLevelUser});
  uint8_t level = ParseLevel(text, s.settings.levels);
  return level <= kLevelConsole ? level : static_cast<uint8_t>(kLevelUser);
}

// A speed as a number or a speed text; out of range is unknown (0).
uint8_t RecordSpeed(std::string_view text) {
  uint8_t speed = ParseSpeed(text);
  return speed <= 10 ? speed : 0;
}

// The muzzled and cloaked bits of a record's flags as UserFlags bits.
uint32_t RecordFlags(std::string_view text) {
  const auto flags = Number<uint32_t>(text, 0);
  return (flags & 1u ? kUserMuzzled : 0u) | (flags & 2u ? kUserCloaked : 0u);
}

// Every field of the record into `u` (the nickname aside); the address through the table
// when the record is stored, so that it moves to its new bucket.
void ApplyRecord(Server& s, const std::vector<std::string>& f, TOnlineUser& u, bool stored) {
  u.Password = Field(f, kPassword);
  u.Client = Field(f, kClient);
  const uint32_t ip = Number<uint32_t>(Field(f, kIp), u.IP);
  if (stored) {
    s.users->OnlineUsers.ChangeAddress(&u, ip);
  } else {
    u.IP = ip;
  }
  u.DataPort = Number<uint16_t>(Field(f, kDataPort), u.DataPort);
  u.TotalUploads = Number<uint16_t>(Field(f, kTotalUploads), u.TotalUploads);
  u.TotalDownloads = Number<uint16_t>(Field(f, kTotalDownloads), u.TotalDownloads);
  u.Uploads = Number<uint16_t>(Field(f, kUploads), u.Uploads);
  u.Downloads = Number<uint16_t>(Field(f, kDownloads), u.Downloads);
  u.UploadLimit = Number<int16_t>(Field(f, kUploadLimit), u.UploadLimit);
  u.UploadQueue = Number<int16_t>(Field(f, kUploadQueue), u.UploadQueue);
  u.Speed = RecordSpeed(Field(f, kSpeed));
  u.SharedCount = Number<uint16_t>(Field(f, kSharedCount), u.SharedCount);
  u.UserFlags = (u.UserFlags & ~(kUserMuzzled | kUserCloaked)) | RecordFlags(Field(f, kFlags));
  u.LoginTime = Number<uint32_t>(Field(f, kLoginTime), u.LoginTime);
}

// The level a record may give its user: Console only to the console of its home server.
uint8_t AcceptedLevel(const Server& s, const std::vector<std::string>& f, const TServer& home) {
  uint8_t level = RecordLevel(s, Field(f, kLevel));
  if (level == kLevelConsole && !SameText(Field(f, kNick), home.ConsoleNick)) level = kLevelElite;
  return level;
}

// 8003 with the command to every link but the one toward `except` (none: to all).
void Broadcast(Server& s, int code, const std::string& data, const std::string& text, const TServer* except) {
  s.links->SendToAll(s, 8003, ForwardPayload(s, code, data, text), except);
}

// A local user whose nickname another server claims: told who, and disconnected.
void DropGhost(Server& s, TLocalUser& c, bool noteAddress) {
  TOnlineUser& u = *c.OnlineUser;
  c.SendCmd(404, s.messages.Msg1(msg::KICKMSG2, DisplayName(s, s.links->CurrentServer)));
  if (noteAddress && u.Level < kLevelModerator) NoteRefusedAddress(s, AddressText(u.IP));
  const std::string text = s.messages.Msg5(msg::SERVERGHOST, u.Nick, u.Client);
  DisconnectUser(s, c, "Handler_SyncUser", text, "Handler_SyncUser", false);
}

// A local user that a record collides with. The console cannot be disconnected: its name
// stays ours, and the side the record came from is told to drop its user instead (the
// other sides know the name as our console's).
void CollideWithLocal(Server& s, TOnlineUser& local, bool noteAddress) {
  if (!local.Local || local.Local == s.users->ConsoleUser) {
    ForwardToServer(s, s.links->CurrentServer, 8014, local.Nick, "");
    return;
  }
  DropGhost(s, *local.Local, noteAddress);
}

// Case 1: a user we did not know. False when it was not taken.
bool AddRemoteUser(Server& s, const std::vector<std::string>& f, TServer& home) {
  TOnlineUser record;
  record.Nick = Field(f, kNick);
  record.Server = &home;
  record.Level = AcceptedLevel(s, f, home);
  ApplyRecord(s, f, record, false);
  if (record.Level < kLevelModerator) {
    if (const TBan* ban = s.admin->BanList.Banned(record.Nick, AddressText(record.IP), s.NowUnix)) {
      const std::string banRecord = BanLinkRecord(*ban);
      Broadcast(s, 8014, record.Nick, "", nullptr);
      Broadcast(s, 8021, "", banRecord, nullptr);
      return false;
    }
  }
  TOnlineUser* u = s.users->OnlineUsers.Add(record);
  if (!u) return false;
  TellWatchersOnline(s, *u, nullptr);
  if (const TRegisteredUser* account = s.users->RegisteredUsers.Find(u->Nick))
    if (account->password != u->Password || account->level != u->Level) SendRegisteredUser(s, *account, &home, true);
  return true;
}

// 8012 and 8013.
void SyncUserRecord(Server& s, const std::string& payload, bool rebroadcast) {
  TServer* origin = s.links->CurrentServer;
  const std::vector<std::string> f = SplitArgs(payload);
  if (f.size() < kRecordFields) return;
  TServer* home = FindServerByHandle(s, Number<int32_t>(Field(f, kHome), 0));
  // Only from the side on which the home server lies.
  if (!home || !home->LoggedIn || RootServer(home) != RootServer(origin)) return;
  const std::string& nick = Field(f, kNick);
  if (!IsValidNick(nick, true)) {
    ForwardToServer(s, origin, 8014, nick, "");
    return;
  }
  TOnlineUser* known = s.users->OnlineUsers.Find(nick);
  if (!known) {
    if (!AddRemoteUser(s, f, *home)) return;
  } else if (known->Server == home) {
    ApplyRecord(s, f, *known, true);
    SetUserLevel(s, *known, AcceptedLevel(s, f, *home));
  } else {
    // The same nickname on two servers: both users leave the network.
    if (known->IsLocal()) {
      CollideWithLocal(s, *known, false);
    } else {
      Broadcast(s, 8014, known->Nick, "", nullptr);
      KickUser(s, known, "");
    }
    return;
  }
  if (rebroadcast) Broadcast(s, 8012, "", payload, origin);
}

// 8014: the user left the network; a local user of that name is a ghost.
void SyncUserDeparture(Server& s, const std::string& payload) {
  const std::string nick = FirstArg(payload);
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) return;
  if (!u->IsLocal()) {
    KickUser(s, u, "");
    return;
  }
  if (u->Local && u->Local != s.users->ConsoleUser) DropGhost(s, *u->Local, true);
}

}  // namespace

std::string UserRecord(const Server& s, const TOnlineUser& u) {
  uint32_t flags = (u.UserFlags & kUserMuzzled ? 1u : 0u) | (u.UserFlags & kUserCloaked ? 2u : 0u);
  int32_t home = u.Server ? u.Server->Handle : s.settings.server_handle;
  std::vector<std::string> f = {u.Nick,
                                u.Password,
                                u.Client,
                                std::to_string(u.Level),
                                std::to_string(u.IP),
                                std::to_string(u.DataPort),
                                std::to_string(u.TotalUploads),
                                std::to_string(u.TotalDownloads),
                                std::to_string(u.Uploads),
                                std::to_string(u.Downloads),
                                std::to_string(u.UploadLimit),
                                std::to_string(u.UploadQueue),
                                std::to_string(u.Speed),
                                std::to_string(u.SharedCount),
                                std::to_string(home),
                                std::to_string(flags),
                                std::to_string(u.LoginTime)};
  return JoinArgs(f);
}

void SendUserInfo(Server& s, const TOnlineUser& user, TServer* server) {
  if (server) {
    SendToServer(s, *server, 8012, UserRecord(s, user));
  } else if (CountLinks(s) > 0) {
    ForwardToServers(s, 8013, "", UserRecord(s, user), nullptr);
  }
}

void SendUserStats(Server& s, const TOnlineUser& u, const TServer* except) {
  if (CountLinks(s) == 0) return;
  std::vector<std::string> f = {u.Nick,
                                std::to_string(u.TotalUploads),
                                std::to_string(u.TotalDownloads),
                                std::to_string(u.Uploads),
                                std::to_string(u.Downloads),
                                std::to_string(u.UploadLimit),
                                std::to_string(u.UploadQueue),
                                std::to_string(u.Speed),
                                std::to_string(u.SharedCount)};
  Broadcast(s, 8017, "", JoinArgs(f), except);
}

void Handler_SyncUser(Server& s) {
  s.PositionMarker = 7230;
  switch (s.current.cmd.id) {
    case 8012: SyncUserRecord(s, s.current.cmd.cmd, true); break;
    case 8013: SyncUserRecord(s, s.current.cmd.cmd, false); break;
    default: SyncUserDeparture(s, s.current.cmd.cmd); break;
  }
}

void Handler_UserStats(Server& s) {
  TServer* origin = s.links->CurrentServer;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 8) return;
  TOnlineUser* u = s.users->OnlineUsers.Find(f[0]);
  // Only the counts of a remote user, from the side on which it lives.
  if (!u || u->IsLocal() || RootServer(u->Server) != RootServer(origin)) return;
  u->TotalUploads = Number<uint16_t>(f[1], u->TotalUploads);
  u->TotalDownloads = Number<uint16_t>(f[2], u->TotalDownloads);
  u->Uploads = Number<uint16_t>(f[3], u->Uploads);
  u->Downloads = Number<uint16_t>(f[4], u->Downloads);
  u->UploadLimit = Number<int16_t>(f[5], u->UploadLimit);
  u->UploadQueue = Number<int16_t>(f[6], u->UploadQueue);
  u->Speed = RecordSpeed(f[7]);
  u->SharedCount = Number<uint16_t>(f[8], u->SharedCount);
}

}  // namespace velkor
