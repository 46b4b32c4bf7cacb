// Hotlist commands: add a nickname to watch (207 with an answer, 208 quietly) and remove one
// (303). Only a client's own command on its own connection changes its hotlist. A full
// hotlist refuses silently.
#include <string>

#include "chat/message_rows.h"
#include "core/enums.h"
#include "net/commands.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

bool HasRoom(const Server& s, const TLocalUser& c) {
  const int32_t max = s.settings.max_hotlist;
  return max <= 0 || c.UserLevel() >= kLevelModerator || c.Hotlist.Count() < max;
}

}  // namespace

void Handler_Hotlist(Server& s) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  const std::string& nick = s.current.cmd.cmd;
  if (s.current.cmd.id == 303) {
    c->Hotlist.Remove(nick);
    return;
  }
  const bool answers = s.current.cmd.id == 207;
  if (!IsValidNick(nick, false, s.settings.levels)) {
    if (answers) c->SendCmd(302, nick);
    return;
  }
  if (!HasRoom(s, *c) || !c->Hotlist.Push(nick)) return;
  if (answers) c->SendCmd(301, nick);
  if (const TOnlineUser* u = s.users->OnlineUsers.Find(nick)) c->SendCmd(209, nick + " " + std::to_string(u->Speed));
}

std::span<const CommandRow> HotlistCommands() {
  static constexpr CommandRow kRows[] = {
      {207, Handler_Hotlist, kFromClient, true},
      {208, Handler_Hotlist, kFromClient, true},
      {303, Handler_Hotlist, kFromClient, true},
  };
  return kRows;
}

}  // namespace velkor
