// Ignore-list commands: list (320), add (322), remove (323) and clear (326). The list holds
// lower-cased nicknames; answers echo the payload as the client sent it. Only a client's own
// command on its own connection reaches its list.
#include <string>

#include "chat/message_rows.h"
#include "core/enums.h"
#include "core/text.h"
#include "net/commands.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// A limit of zero or less means no limit, and users from Moderator up are exempt from it.
bool IsFull(const Server& s, const TLocalUser& c) {
  const int32_t max = s.settings.max_ignorelist;
  return max > 0 && c.UserLevel() < kLevelModerator && c.IgnoreList.Count() >= max;
}

// One 321 per nick, then a 320 with the count, which ends the list and is the whole answer when it
// is empty.
void List(TLocalUser& c) {
  for (const std::string& nick : c.IgnoreList) c.SendCmd(321, nick);
  c.SendCmd(320, std::to_string(c.IgnoreList.Count()));
}

void Add(Server& s, TLocalUser& c, const std::string& payload) {
  std::string nick = LowerCase(payload);
  // Duplicates are tested before room, so a nick already in a full list is answered with 325 and
  // not 324.
  if (c.IgnoreList.Contains(nick, false)) return c.SendCmd(325, payload);
  if (IsFull(s, c)) return c.SendCmd(324, payload);
  c.IgnoreList.Push(std::move(nick));
  c.SendCmd(322, payload);
}

void Remove(TLocalUser& c, const std::string& payload) {
  // Here 324 says that the nick was not in the list; Add uses the same code for a full list.
  c.SendCmd(c.IgnoreList.Remove(LowerCase(payload), false) ? 323 : 324, payload);
}

void Clear(TLocalUser& c) {
  // Counted before the list is emptied, since the answer reports how many entries went.
  const int32_t removed = c.IgnoreList.Count();
  c.IgnoreList.Clear();
  c.SendCmd(326, std::to_string(removed));
}

}  // namespace

void Handler_IgnoreList(Server& s) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  // The whole payload is taken as the nick, not just its first field.
  const std::string& payload = s.current.cmd.cmd;
  switch (s.current.cmd.id) {
    case 320:
      return List(*c);
    case 322:
      if (CheckArgCount(s, 1)) Add(s, *c, payload);
      return;
    case 323:
      if (CheckArgCount(s, 1)) Remove(*c, payload);
      return;
    case 326:
      return Clear(*c);
    default:
      return;
  }
}

std::span<const CommandRow> IgnoreListCommands() {
  static constexpr CommandRow kRows[] = {
      {320, Handler_IgnoreList, kFromClient, true},
      {322, Handler_IgnoreList, kFromClient, true},
      {323, Handler_IgnoreList, kFromClient, true},
      {326, Handler_IgnoreList, kFromClient, true},
  };
  return kRows;
}

}  // namespace velkor
