// Browsing: 211 lists a user's files (212 lines and a closing 213); 640 and 641 introduce two
// clients for a direct browse, the way downloads are introduced (errors as 642).
#include <string>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/enums.h"
#include "server/server.h"
#include "share/share.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/commands.h"
#include "net/link_port.h"
#include "share/browse.h"
#include "share/command_rows.h"
#include "share/share_state.h"
#include "users/users.h"

namespace velkor {
namespace {

constexpr const char* kNoMd5 = "00000000000000000000000000000000";

// The target ignores the sender: a local target whose ignore list holds the sender, unless
// the sender is Moderator or above.
bool Ignored(Server& s, const TOnlineUser& sender, const TOnlineUser& target) {
  if (!target.IsLocal() || !target.Local || sender.Level >= kLevelModerator) return false;
  return IsIgnoring(s, *target.Local, LowerCase(sender.Nick));
}

// A plain user whose local share is below the minimum (friends excepted).
bool BelowMinimum(Server& s) { return s.current.connection && BelowMinShare(s, *s.current.connection); }

// The name of the server a remote user is on.
std::string RemoteServerName(const Server& s, const TOnlineUser& u) { return ServerNameOf(s, u.Server); }

// 642: the first argument as sent and the error text in double quotes.
void DirectBrowseError(Server& s, const std::string& text) {
  const std::string first = s.current.args.empty() ? std::string() : s.current.args[0];
  ReplyToSender(s, 642, first + " \"" + text + "\"");
}

// The other side of a direct browse (640, 641) named by the first argument, when it is a
// local user the sender may reach; otherwise the error is answered or the command goes on to
// the target's server, and the result is null.
TOnlineUser* DirectBrowsePeer(Server& s, const TOnlineUser& sender, int code) {
  const std::string& nick = s.current.args[0];
  TOnlineUser* target = s.users->OnlineUsers.Find(nick);
  if (!target) {
    DirectBrowseError(s, s.messages.Msg1(msg::USER_OFFLINE_NICK, nick));
    return nullptr;
  }
  if (!target->IsLocal()) {
    if (s.current.connection) SendToNetworkServer(s, target->Server, code, sender.Nick + " " + s.current.cmd.cmd);
    return nullptr;
  }
  if (Ignored(s, sender, *target)) {
    DirectBrowseError(s, s.messages.Msg1(msg::USER_OFFLINE_NICK, nick));
    return nullptr;
  }
  if (sender.DataPort == 0 && target->DataPort == 0) {
    DirectBrowseError(s, s.messages.Msg1(msg::BOTH_FIREWALLED_NICK, target->Nick));
    return nullptr;
  }
  return target;
}

}  // namespace

// Commands 211, 640 and 641 (the handlers below only route to them).
void BrowseRequest(Server& s);
void DirectBrowseRequest(Server& s);
void DirectBrowseAccept(Server& s);

void Handler_Browse(Server& s) { BrowseRequest(s); }
void Handler_DirectBrowse(Server& s) { DirectBrowseRequest(s); }
void Handler_DirectBrowseAccept(Server& s) { DirectBrowseAccept(s); }

void BrowseRequest(Server& s) {
  TOnlineUser* browser = s.current.user;
  const std::string& payload = s.current.cmd.cmd;
  TLocalUser* local = s.current.connection;
  if (browser->Level == kLevelLeech) {
    SendToUser(s, browser, 213, payload);
    return;
  }
  if (local && BelowMinimum(s)) {
    local->SendCmd(213, payload);
    return;
  }
  if (local) {
    if (!local->CanTakeResults()) {
      local->SendCmd(213, payload);
      return;
    }
    if (local->SearchesThisMinute >= s.settings.max_searches_pm) {
      local->SendCmd(213, payload);
      local->SearchesThisMinute++;
      return;
    }
  }
  if (!CheckArgCount(s, 1, true)) return;
  // The listing could not get back over a link that sheds browse results.
  if (!browser->IsLocal() && s.settings.drop_browse_results && LinkCongested(s, browser->Server)) {
    SendToUser(s, browser, 213, payload);
    return;
  }

  TOnlineUser* target = s.users->OnlineUsers.Find(payload);
  if (!target) {
    ReplyError(s, s.Msg(msg::BROWSE_NO_SUCH_USER), true);
    SendToUser(s, browser, 213, payload);
    return;
  }
  if (local) local->SearchesThisMinute++;

  if (!target->IsLocal()) {
    if (local && s.settings.drop_browse_requests && LinkCongested(s, target->Server)) {
      local->SendCmd(213, payload);
    } else if (local) {
      SendToNetworkServer(s, target->Server, 211, browser->Nick + " " + payload);
      s.share->counters.browses_forwarded++;
    }
    return;
  }
  if (!target->Local) return;
  if (Ignored(s, *browser, *target)) {
    SendToUser(s, browser, 213, payload);
    return;
  }
  if (target->Level >= kLevelModerator && !(target->UserFlags & kUserNoBrowseNotices))
    target->Local->SendCmd(404, s.messages.Msg5(msg::BROWSING_YOUR_FILES, QuoteArg(LevelName(browser->Level, s.settings.levels)),
                                                browser->Nick, AddressText(browser->IP)));

  int64_t limit = 0;
  if (browser->Level < kLevelElite)
    limit = browser->IsLocal() ? s.settings.max_browse_results : s.settings.max_remote_browse_results;
  int64_t sent = 0;
  if (const TShareList* list = target->Local->SharedFiles.get()) {
    for (int i = 0; i < list->Count(); ++i) {
      const TShare& r = list->Get(i);
      SendToUser(s, browser, 212,
                 target->Nick + " \"" + list->SharePath(r) + "\" " + kNoMd5 + " " + std::to_string(r.Size) +
                     " " + std::to_string(r.Bitrate) + " " + std::to_string(r.Frequency) + " " +
                     std::to_string(r.Duration));
      ++sent;
      if (limit > 0 && sent >= limit) break;
    }
  }
  SendToUser(s, browser, 213, payload + " 0");
  s.share->counters.browses++;
  if (s.settings.log.browse) {
    const auto colour = static_cast<uint32_t>(s.settings.colors.clBrowse);
    if (browser->IsLocal()) {
      s.logs.LogLine(colour, s.messages.Msg5(msg::BROWSELOG1, browser->Nick, browser->Client, target->Nick, sent));
    } else {
      s.logs.LogLine(colour, s.messages.Msg5(msg::BROWSELOG2, browser->Nick, browser->Client,
                                             RemoteServerName(s, *browser), target->Nick, sent));
    }
  }
}

void DirectBrowseRequest(Server& s) {
  if (!CheckArgCount(s, 1, true)) return;
  TOnlineUser* sender = s.current.user;
  if (sender->Level == kLevelLeech || BelowMinimum(s)) {
    DirectBrowseError(s, s.Msg(msg::ACCESS_DENIED_LEECH));
    return;
  }
  TOnlineUser* target = DirectBrowsePeer(s, *sender, 640);
  if (!target) return;
  std::string text = sender->Nick;
  // A firewalled target connects to the requester itself.
  if (target->DataPort == 0) text += " " + std::to_string(sender->IP) + " " + std::to_string(sender->DataPort);
  SendToUser(s, target, 640, text);
  s.share->counters.direct_browses++;
}

void DirectBrowseAccept(Server& s) {
  if (!CheckArgCount(s, 1, true)) return;
  TOnlineUser* sender = s.current.user;
  TOnlineUser* target = DirectBrowsePeer(s, *sender, 641);
  if (!target) return;
  SendToUser(s, target, 641,
             sender->Nick + " " + std::to_string(sender->IP) + " " + std::to_string(sender->DataPort));
}

std::span<const CommandRow> BrowseCommands() {
  static constexpr CommandRow kRows[] = {
      {211, Handler_Browse, kFromClient | kFromServerUser, true},
      {640, Handler_DirectBrowse, kFromAnywhere, true},
      {641, Handler_DirectBrowseAccept, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
