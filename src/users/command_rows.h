// The command rows of the users folder, one list per file that holds handlers; the front
// door's AddUsersCommands gathers them.
#pragma once

#include <span>

#include "net/commands.h"

namespace velkor {

std::span<const CommandRow> LoginCommands();    // login.cpp
std::span<const CommandRow> AccountCommands();  // account_commands.cpp
std::span<const CommandRow> WhoisCommands();    // whois.cpp
std::span<const CommandRow> MotdCommands();     // motd.cpp

}  // namespace velkor
