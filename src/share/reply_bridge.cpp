/*
 * Turns the outcome of a command into at most one message on a user's local connection. Error
 * replies take their form from `s.query`, the origin of the command being handled, and pass
 * through ReplyToSender to SendToUser, which quietly drops them when there is no connection to
 * write to.
 */
#include "share/reply_bridge.h"

#include "config/message_ids.h"
#include "core/server.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "users/local_user.h"
#include "users/online_users.h"

namespace velkor::share_replies {

void SendToUser(Server&, TOnlineUser* user, int code, const std::string& text) {
  if (!user || !user->IsLocal() || !user->Local) return;
  user->Local->SendCmd(static_cast<uint32_t>(code), text);
}

void ReplyToSender(Server& s, int code, const std::string& text) { SendToUser(s, s.CurrentUser, code, text); }

// The switch silences clients and users of linked servers only; service replies ignore it. A
// linked server's user gets nothing either way, as the `switch` below has no case for it.
void ReplyError(Server& s, const std::string& text, bool honourSwitch) {
  if (!s.CurrentUser) return;
  if (honourSwitch) {
    if (s.query == kQueryServer) return;
    if ((s.query == kQueryClient || s.query == kQueryServerUser) && (s.CurrentUser->UserFlags & kUserNoErrors))
      return;
  }
  switch (s.query) {
    case kQueryOperServ: ReplyToSender(s, 205, "OperServ " + text); break;
    case kQueryNickServ: ReplyToSender(s, 205, "NickServ " + text); break;
    case kQueryChanServ: ReplyToSender(s, 205, "ChanServ " + text); break;
    case kQueryClient: ReplyToSender(s, 404, text); break;
    default: break;
  }
}

void ReplyUserOffline(Server& s, const std::string& nick, bool honourSwitch) {
  ReplyError(s, s.messages.Msg1(msg::USER_OFFLINE_NICK, nick), honourSwitch);
}

bool CheckArgCount(Server& s, int n, bool report) {
  // The split happens before the count is tested, so CurrentArgs changes on failure too.
  int count = SplitArgs(s.CurrentCmd.cmd, s.CurrentArgs);
  if (count >= n) return true;
  if (report && s.query != kQueryServer) ReplyError(s, s.messages.Msg(msg::BAD_ARG_COUNT), true);
  return false;
}

void ForwardToUserServer(Server&, TOnlineUser&, int, const std::string&) {}

bool PingLinkedServer(Server&, const std::string&, const std::string&) { return false; }

std::string ServerNameOf(const Server& s, const TOnlineUser&) { return s.settings.report_host; }

bool IsFriend(const Server&, std::string_view) { return false; }

}  // namespace velkor::share_replies
