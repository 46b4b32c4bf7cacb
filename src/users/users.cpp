#include "users/users.h"

#include "users/command_rows.h"
#include "server/server.h"
#include "users/local_user.h"

namespace velkor {

void AddUsersCommands(CommandTable& table) {
  table.Add(LoginCommands());
  table.Add(AccountCommands());
  table.Add(MotdCommands());
}

std::optional<BanMatch> FindBan(Server& s, std::string_view nick, std::string_view ip) {
  const BanHooks& bans = s.users->bans;
  return bans.find ? bans.find(s, nick, ip) : std::nullopt;
}

bool BanFromServer(Server& s, const std::string& mask, const std::string& serverName, uint32_t duration,
                   bool forward, const std::string& reason) {
  const BanHooks& bans = s.users->bans;
  return bans.add_server_ban && bans.add_server_ban(s, mask, serverName, duration, forward, reason);
}

bool IsIgnoring(Server&, TLocalUser& who, const std::string& nick) { return who.IgnoreList.Contains(nick, true); }

}  // namespace velkor
