// Command 810: list, read and set the server variables.
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/command_rows.h"
#include "admin/server_variables.h"
#include "config/message_ids.h"
#include "core/text.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

void ReplyLine(Server& s, const std::string& name, const std::string& value) {
  ReplyError(s, name + " = " + value, false);
}

}  // namespace

// The number of words decides the action: none lists the variables, one reads a variable, two or
// more set one, with words after the second ignored.
void Handler_ServerVariable(Server& s) {
  TOnlineUser& requester = *s.current.user;
  std::string payload = s.current.cmd.cmd;
  // Only the first equals sign becomes a blank, so "name=a=b" gives the value "a=b".
  if (size_t eq = payload.find('='); eq != std::string::npos) payload[eq] = ' ';
  std::vector<std::string> args = SplitArgs(payload);
  // Reading needs moderator level and setting needs elite. Both are checked before the name is
  // looked up, so a refused requester does not learn whether it exists.
  if (args.size() < 2) {
    if (requester.Level < kLevelModerator) {
      ReplyError(s, s.Msg(msg::ACCESS_DENIED), true);
      return;
    }
    if (args.empty()) {
      // The dereference relies on every listed name being known to ReadVariable.
      for (const std::string& name : ListedVariableNames()) ReplyLine(s, name, *ReadVariable(s.settings, name));
      return;
    }
    const std::string name = LowerCase(args[0]);
    if (std::optional<std::string> value = ReadVariable(s.settings, name)) {
      ReplyLine(s, name, *value);
    } else {
      ReplyError(s, s.Msg(msg::NOVAR), false);
    }
    return;
  }
  if (requester.Level < kLevelElite) {
    ReplyAccessDenied(s);
    return;
  }
  const std::string name = LowerCase(args[0]);
  // While no registered user is set, nobody counts as the owner, whatever the nick.
  const bool owner = !s.settings.registered_user.empty() && SameText(requester.Nick, s.settings.registered_user);
  switch (SetVariable(s.settings, name, args[1], owner)) {
    case SetResult::kChanged:
      // Staff see the value as the requester typed it, which may differ from what a later read
      // shows.
      NotifyStaff(s, 404, kStaffVar, s.messages.Msg5(msg::CHANGEVAR, requester.Nick, name, args[1]), true);
      break;
    case SetResult::kFailed:
      ReplyError(s, s.Msg(msg::BADVAR), true);
      break;
    case SetResult::kRefused:
      // Only the owner may: the requester is told so plainly, and nothing else happens.
      if (!(requester.UserFlags & kUserNoErrors)) ReplyToSender(s, 404, s.Msg(msg::ACCESS_DENIED));
      break;
  }
}

std::span<const CommandRow> VariableCommands() {
  static constexpr CommandRow kRows[] = {
      {810, Handler_ServerVariable, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
