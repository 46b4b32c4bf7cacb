// The command rows of the admin folder, one list per file that holds handlers; the front
// door's AddAdminCommands gathers them.
#pragma once

#include <span>

#include "net/commands.h"

namespace velkor {

std::span<const CommandRow> VariableCommands();    // variable_commands.cpp
std::span<const CommandRow> ModerationCommands();  // moderation.cpp
std::span<const CommandRow> BanCommands();         // ban_commands.cpp
std::span<const CommandRow> UserListCommands();    // user_list.cpp
std::span<const CommandRow> OperatorCommands();    // operator_commands.cpp

}  // namespace velkor
