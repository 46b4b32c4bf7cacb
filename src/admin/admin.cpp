/*
 * Gathers the command rows of the folder's five groups into the table passed in.
 */
#include "admin/admin.h"

#include "admin/command_rows.h"

namespace velkor {

void AddAdminCommands(CommandTable& table) {
  table.Add(VariableCommands());
  table.Add(ModerationCommands());
  table.Add(BanCommands());
  table.Add(UserListCommands());
  table.Add(OperatorCommands());
}

}  // namespace velkor
