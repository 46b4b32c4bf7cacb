#include "admin/admin.h"

#include "admin/command_rows.h"

namespace velkor {

void AddAdminCommands(CommandTable& table) { table.Add(VariableCommands()); }

}  // namespace velkor
