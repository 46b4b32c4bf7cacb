/*
 * Gathers the share, search, browse and transfer command rows into one table.
 */
#include "share/share.h"

#include "share/command_rows.h"

namespace velkor {

void AddShareCommands(CommandTable& table) {
  table.Add(ShareCommands());
  table.Add(SearchCommands());
  table.Add(BrowseCommands());
  table.Add(TransferCommands());
}

}  // namespace velkor
