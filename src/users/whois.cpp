// Whois (603): who a user is. Staff and the user itself see the extended fields; a cloaked
// user looks offline to everybody below Moderator, and staff hear who looks them up.
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/enums.h"
#include "server/server.h"
#include "core/text.h"
#include "net/commands.h"
#include "net/dispatch.h"
#include "net/socket.h"
#include "users/command_rows.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/replies.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kOffline = "ユーザーはオフラインです。";

struct ServerNames {
  std::string display;  // what users are shown
  std::string host;     // what staff are shown
};

// The names of the server a user is on. A remote user's come from its link record once
// servers link; until then every user is this server's.
ServerNames ServerNamesOf(const Server& s, const TOnlineUser&) { return {s.settings.alias, s.settings.report_host}; }

// The peer port of a local user's socket; 0 for a remote user or one without a socket.
uint16_t RemotePort(const TOnlineUser& u) {
  if (!u.IsLocal() || !u.Local || u.Local->Socket < 0) return 0;
  return u.Local->PeerPort();
}

// The level name and time of the departure remembered for `nick`, if any.
bool WhowasOf(const Server& s, const std::string& nick, std::string& level, std::string& time) {
  const std::string key = LowerCase(nick);
  if (!s.users->WhowasKeys.count(key)) return false;
  const int i = s.users->WhowasCache.FindKey(key);
  if (i < 0) return false;
  std::vector<std::string> fields = SplitArgs(s.users->WhowasCache.At(i).data);
  if (fields.size() < 3) return false;
  level = fields[1];
  time = fields[2];
  return true;
}

// 605 and the offline notices, for a nickname that is not online or that the sender may not
// see. A hidden user's departure is not told either.
void ReplyNotOnline(Server& s, const std::string& nick, bool hidden) {
  if (const TRegisteredUser* reg = s.users->RegisteredUsers.Find(nick)) {
    ReplyToSender(s, 605, nick + " \"" + LevelName(static_cast<uint8_t>(reg->level), s.settings.levels) + "\" " +
                              std::to_string(reg->last_seen));
    ReplyError(s, kOffline, true);
    return;
  }
  std::string level, time;
  if (!hidden && WhowasOf(s, nick, level, time)) {
    ReplyToSender(s, 605, nick + " \"" + level + "\" " + time);
  } else {
    ReplyToSender(s, 605, nick + " \"User\" 0");
  }
  ReplyError(s, "ユーザー" + nick + "は登録されていないユーザーです。", true);
  ReplyError(s, kOffline, true);
}

std::string WhoisLine(Server& s, const TOnlineUser& sender, const TOnlineUser& t) {
  const bool staff = sender.Level >= kLevelModerator;
  std::string status = t.IsLocal() ? "Active" : "Remote";
  if (staff && (t.UserFlags & kUserCloaked)) status += " (cloaked)";
  const uint32_t online = s.NowUnix > t.LoginTime ? s.NowUnix - t.LoginTime : 0;
  const std::string channels = s.users->channel_list ? s.users->channel_list(s, t) : std::string();
  std::string line = t.Nick + " \"" + LevelName(t.Level, s.settings.levels) + "\" " + std::to_string(online) + " \"" +
                     channels + "\" " + QuoteArg(status) + " " + std::to_string(t.SharedCount) + " " +
                     std::to_string(t.Downloads) + " " + std::to_string(t.Uploads) + " " + std::to_string(t.Speed) +
                     " \"" + t.Client + "\"";
  if (!staff && &sender != &t) return line;
  const ServerNames names = ServerNamesOf(s, t);
  line += " " + std::to_string(t.TotalDownloads) + " " + std::to_string(t.TotalUploads) + " " + AddressText(t.IP) +
          " " + std::to_string(RemotePort(t)) + " " + std::to_string(t.DataPort) + " anon@" + names.display + " " +
          (staff ? names.host : names.display);
  return line;
}

}  // namespace

void Handler_Whois(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string nick = s.current.cmd.cmd;
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  const bool hidden = target && (target->UserFlags & kUserCloaked) && sender.Level < kLevelModerator;
  if (!target || hidden) {
    ReplyNotOnline(s, nick, hidden);
  } else {
    ReplyToSender(s, 604, WhoisLine(s, sender, *target));
  }
  if (!target) return;
  if (target->Level >= kLevelModerator && target != &sender && !(target->UserFlags & kUserNoWhoisNotices)) {
    SendToUser(s, target, 404,
               s.messages.Msg5(msg::VIEWING_YOUR_INFO, QuoteArg(LevelName(sender.Level, s.settings.levels)), sender.Nick,
                               AddressText(sender.IP)));
  }
  if (target == &sender && s.current.query == kQueryClient && sender.IsLocal()) SendStats(s);
}

std::span<const CommandRow> WhoisCommands() {
  static constexpr CommandRow kRows[] = {
      {603, Handler_Whois, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
