#include "users/users.h"

#include "users/command_rows.h"

namespace velkor {

void AddUsersCommands(CommandTable& table) {
  table.Add(LoginCommands());
  table.Add(AccountCommands());
  table.Add(MotdCommands());
}

}  // namespace velkor
