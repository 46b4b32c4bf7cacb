// The command rows of the chat folder, one list per file that holds handlers; the front
// door's AddChatCommands gathers them.
#pragma once

#include <span>

#include "net/commands.h"

namespace velkor {

std::span<const CommandRow> ChannelCommands();       // channel_commands.cpp
std::span<const CommandRow> ChannelAdminCommands();  // channel_admin.cpp

}  // namespace velkor
