// Command 831: the online users of the network, chosen by level, address, client, server
// and sharing, with the columns asked for.
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/command_rows.h"
#include "core/address.h"
#include "core/masks.h"
#include "core/text.h"
#include "net/link_port.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

struct UserListQuery {
  std::string server_mask = "*";
  std::string ip_mask = "*";
  std::string client_mask;  // empty: any
  bool levels[6] = {};
  bool any_level = true;
  bool cloaked = false;
  bool not_sharing = false;
  bool show_shared = false, show_client = false, show_server = false;
};

// With fewer than two fields the request holds at most a server mask: a lone "-cloak" is taken as
// a mask, not as a switch.
UserListQuery ReadQuery(const std::vector<std::string>& fields) {
  UserListQuery q;
  if (!fields.empty()) q.server_mask = fields[0];
  if (fields.size() < 2) return q;
  // The first level switch ends the any-level default, and further ones add to the choice: "-m"
  // and "-a" together list moderators and admins.
  auto select = [&q](std::initializer_list<int> levels) {
    q.any_level = false;
    for (int l : levels) q.levels[l] = true;
  };
  // Field 0 is read here as well, so a first field that is also a switch counts as both.
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    // A switch that takes a value uses up the next field through ++i, so the value is not read as
    // a switch itself. As the last field such a switch has no effect.
    const bool hasNext = i + 1 < fields.size();
    if (f == "l" || f == "-l" || f == "-leech") select({kLevelLeech});
    else if (f == "u" || f == "-u" || f == "-user") select({kLevelUser});
    else if (f == "m" || f == "-m" || f == "-mod" || f == "-moderator") select({kLevelModerator});
    else if (f == "a" || f == "-a" || f == "-admin" || f == "-administrator") select({kLevelAdmin});
    else if (f == "e" || f == "-e" || f == "-elite") select({kLevelElite});
    else if (f == "c" || f == "-c" || f == "-console") select({kLevelConsole});
    else if (f == "-mods") select({kLevelModerator, kLevelAdmin, kLevelElite, kLevelConsole});
    else if (f == "-cl" || f == "-cloak") q.cloaked = true;
    else if (f == "-notshare") q.not_sharing = true;
    else if (f == "-showshared") q.show_shared = true;
    else if (f == "-showsoftware" || f == "-showclient") q.show_client = true;
    else if (f == "-showserver") q.show_server = true;
    else if ((f == "i" || f == "-ip") && hasNext) q.ip_mask = fields[++i];
    else if ((f == "-client" || f == "-software") && hasNext) q.client_mask = fields[++i];
  }
  return q;
}

// A mask that cannot be compiled matches nothing.
bool Matches(std::string_view mask, std::string_view subject) {
  try {
    return MatchesMask(mask, subject);
  } catch (const TMaskError&) {
    return false;
  }
}

// Quotes keep a value with blanks together as one column of the line.
std::string QuotedIfBlank(const std::string& text) {
  return text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
}

}  // namespace

// The lines are built as plain text in one pass over the users and sent afterwards, so no user
// record is held across Yield.
void Handler_UserList(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  // Lower-casing the whole request makes switches and masks case-blind, which is why server and
  // client names are lower-cased before they are matched below.
  const UserListQuery q = ReadQuery(SplitArgs(LowerCase(s.current.cmd.cmd)));
  const bool service = s.current.query >= kQueryOperServ && s.current.query <= kQueryChannel;
  std::vector<std::string> lines;
  s.users->OnlineUsers.ForEach([&](const TOnlineUser& u) {
    // The level switches do not apply to cloaked users: "-m" with "-cloak" lists the uncloaked
    // moderators and the cloaked users of any level, as far as they pass the other filters. The
    // kLevelConsole test comes first so that a higher level is not used as an index into levels.
    const bool isCloaked = (u.UserFlags & kUserCloaked) != 0;
    // A cloaked user is listed exactly when asked for, whatever its level.
    if (isCloaked ? !q.cloaked : !q.any_level && !(u.Level <= kLevelConsole && q.levels[u.Level])) return;
    if (q.not_sharing && u.SharedCount != 0) return;
    if (q.ip_mask != "*" && !Matches(q.ip_mask, AddressText(u.IP))) return;
    const std::string serverName = ServerNameOf(s, u.Server);
    if (q.server_mask != "*" && !Matches(q.server_mask, LowerCase(serverName))) return;
    if (!q.client_mask.empty() && !Matches(q.client_mask, LowerCase(u.Client))) return;
    std::string line = u.Nick + " " + AddressText(u.IP);
    if (q.show_shared) line += " " + std::to_string(u.SharedCount);
    if (q.show_client) line += " " + QuotedIfBlank(u.Client);
    if (q.show_server) line += " " + QuotedIfBlank(serverName);
    lines.push_back(std::move(line));
  });
  size_t n = 0;
  for (const std::string& line : lines) {
    if (++n % 30 == 0) s.Yield();
    if (service) {
      ReplyError(s, line, false);
    } else {
      ReplyToSender(s, 832, line);
    }
  }
  // The end mark is sent for an empty list too: a lone dot as text, or an empty 831.
  if (service) {
    ReplyError(s, ".", false);
  } else {
    ReplyToSender(s, 831, "");
  }
  s.Yield();
}

std::span<const CommandRow> UserListCommands() {
  static constexpr CommandRow kRows[] = {
      {831, Handler_UserList, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
