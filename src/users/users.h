// The users folder's face: the online table, the connections, sessions, accounts and
// login, and what the server start and the worker loop call of them.
#pragma once

#include <string>

#include "net/commands.h"
#include "users/user_state.h"

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// The rows of every command this folder handles.
void AddUsersCommands(CommandTable& table);

// Whether `who` ignores the user `nick` (its ignore list holds the lower-cased nickname).
// Transfers, pings and browses from an ignored user look as if `who` were offline.
bool IsIgnoring(Server& s, TLocalUser& who, const std::string& nick);

}  // namespace velkor
