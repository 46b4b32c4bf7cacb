#include "users/users.h"

#include "users/command_rows.h"
#include "users/local_user.h"

namespace velkor {

void AddUsersCommands(CommandTable& table) {
  table.Add(LoginCommands());
  table.Add(AccountCommands());
  table.Add(MotdCommands());
}

bool IsIgnoring(Server&, TLocalUser& who, const std::string& nick) { return who.IgnoreList.Contains(nick, true); }

}  // namespace velkor
