// The command rows of the share folder, one list per file that holds handlers; the front
// door's AddShareCommands gathers them.
#pragma once

#include <span>

#include "net/commands.h"

namespace velkor {

std::span<const CommandRow> ShareCommands();     // share_commands.cpp
std::span<const CommandRow> SearchCommands();    // search.cpp
std::span<const CommandRow> BrowseCommands();    // browse.cpp
std::span<const CommandRow> TransferCommands();  // transfers.cpp

}  // namespace velkor
