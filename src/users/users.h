// The users folder's face: the online table, the connections, sessions, accounts and
// login, and what the server start and the worker loop call of them.
#pragma once

#include "net/commands.h"
#include "users/user_state.h"

namespace velkor {

// The rows of every command this folder handles.
void AddUsersCommands(CommandTable& table);

}  // namespace velkor
