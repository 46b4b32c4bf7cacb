// The admin folder's face: the ban list with its actions, and (as they are built) the
// moderation commands, the server variables and the extended operator commands. Other
// folders include this header only.
#pragma once

#include "admin/ban_actions.h"
#include "admin/bans.h"
#include "net/commands.h"

namespace velkor {

// The admin folder's state. One AdminState belongs to the Server (member `admin`); worker
// thread only.
struct AdminState {
  TBanList BanList;
};

class Server;

// The rows of every command this folder handles.
void AddAdminCommands(CommandTable& table);

// "bans".
void LoadBans(Server& s);
bool SaveBans(Server& s);
// Removes the bans whose time is up, with their notices (one-minute task).
void ExpireBans(Server& s);

}  // namespace velkor
