// The command rows of private messages, hotlists and ignore lists, one list per file that
// holds handlers; the front door's AddChatCommands gathers them.
#pragma once

#include <span>

#include "net/commands.h"

namespace velkor {

std::span<const CommandRow> MessageCommands();     // messages.cpp
std::span<const CommandRow> HotlistCommands();     // hotlist.cpp
std::span<const CommandRow> IgnoreListCommands();  // ignore_list.cpp

}  // namespace velkor
