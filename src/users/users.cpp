#include "users/users.h"

#include "core/text.h"
#include "users/command_rows.h"
#include "server/server.h"
#include "users/local_user.h"

namespace velkor {

void AddUsersCommands(CommandTable& table) {
  table.Add(LoginCommands());
  table.Add(AccountCommands());
  table.Add(WhoisCommands());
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

// The list holds lower-cased nicknames, so one exact comparison per entry; the nickname is
// lower-cased here whatever the caller passes.
bool IsIgnoring(Server&, TLocalUser& who, const std::string& nick) {
  return !who.IgnoreList.Empty() && who.IgnoreList.Contains(LowerCase(nick), false);
}

}  // namespace velkor
