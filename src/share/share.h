// The share folder's face: share lists, the keyword index, sharing, search, browse and
// transfers, and what the server start and the worker loop call of them.
#pragma once

#include "net/commands.h"
#include "share/share_state.h"

namespace velkor {

// The rows of every command this folder handles.
void AddShareCommands(CommandTable& table);

}  // namespace velkor
