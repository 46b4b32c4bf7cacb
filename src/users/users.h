// The users folder's face: the online table, the connections, sessions, accounts and
// login, the reply helpers every handler answers through, and what the server start and the
// worker loop call of them. Other folders include this header only.
#pragma once

#include <string>

#include "net/commands.h"
#include "users/data_file.h"
#include "users/local_user.h"
#include "users/motd.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/sessions.h"
#include "users/user_state.h"

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// The rows of every command this folder handles.
void AddUsersCommands(CommandTable& table);

// Data files, one load and one save each.
void LoadRegisteredUsers(Server& s);  // "users"
bool SaveRegisteredUsers(Server& s);
void LoadMotd(Server& s);  // "motd"
bool SaveMotd(Server& s);
void LoadFriends(Server& s);  // "friends"
bool SaveFriends(Server& s);
void LoadClientStats(Server& s);  // "clientstats"
bool SaveClientStats(Server& s);
void LoadIps(Server& s);  // "ips"
bool SaveIps(Server& s);
void LoadConsoleLists(Server& s);  // the console user's "hotlist" and "ignored"
bool SaveConsoleLists(Server& s);

// The user and share totals of the network, with their peaks.
void CountStats(Server& s);
// The WinMX check of a user who has not answered the server's ping (one-minute task, and
// the share command that reveals such a client); false when the user was dropped.
bool CheckWinMX(Server& s, TLocalUser& c);

// The ban port (BanHooks): the matching ban of a login, and a ban made by the server.
std::optional<BanMatch> FindBan(Server& s, std::string_view nick, std::string_view ip);
bool BanFromServer(Server& s, const std::string& mask, const std::string& serverName, uint32_t duration,
                   bool forward, const std::string& reason);

// 209 to every local user whose hotlist holds the user who came online (a remote user for
// the links; `self` is the user's own connection, which is not told).
void TellWatchersOnline(Server& s, const TOnlineUser& user, const TLocalUser* self);

// Whether `who` ignores the user `nick` (its ignore list holds the lower-cased nickname;
// `nick` may come in any case). Private messages, transfers, pings and browses from an
// ignored user below Moderator look as if `who` were offline.
bool IsIgnoring(Server& s, TLocalUser& who, const std::string& nick);

}  // namespace velkor
