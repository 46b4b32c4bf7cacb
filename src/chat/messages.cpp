// Private messages (205). A message to a user of another server goes to that user's link
// whole; the receiving server applies the rules to its own user. Messages to the service
// nicknames OperServ, NickServ and ChanServ are requests for the services.
#include "chat/messages.h"

#include <algorithm>
#include <array>
#include <string>

#include "chat/chat.h"
#include "chat/message_rows.h"
#include "chat/services.h"
#include "config/message_ids.h"
#include "core/enums.h"
#include "core/text.h"
#include "net/commands.h"
#include "net/packet.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// In the order they are removed: removing one can complete a later one ("<<b>u>").
constexpr std::array<std::string_view, 28> kFormattingTags = {
    "<b>",     "</b>",     "<c>",      "</c>",   "<u>",      "</u>",       "<inverse>",
    "</inverse>", "<underline>", "</underline>", "<bold>", "</bold>", "<white>", "<black>",
    "<navy>",  "<green>",  "<red>",    "<maroon>", "<purple>", "<orange>", "<yellow>",
    "<lime>",  "<teal>",   "<aqua>",   "<blue>", "<fuchsia>", "<gray>",    "<silver>",
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
size_t SequenceLength(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// A request to a service from a sender on this server (a remote user's goes to its own).
void ServiceRequest(Server& s, const std::string& service) {
  if (s.current.user->IsLocal() && s.current.connection) RunService(s, service, SkipArgs(s.current.cmd.cmd, 1));
}

// The text a local target receives: at most MaxPrivateMessage bytes, and never so long that
// "<sender> <text>" outgrows a packet a client can read.
std::string DeliveredText(const Server& s, const std::string& sender, std::string_view text) {
  const int32_t configured = s.settings.channels.max_private_message;
  size_t max = configured > 0 ? static_cast<size_t>(configured) : 0;
  const size_t room = sender.size() + 1 < kMaxPayload ? kMaxPayload - sender.size() - 1 : 0;
  return CutText(text, std::min(max, room));
}

}  // namespace

std::string RemoveFormattingTags(std::string_view text) {
  std::string out(text);
  if (out.find('<') == std::string::npos || out.find('>') == std::string::npos) return out;
  for (std::string_view tag : kFormattingTags)
    if (out.find(tag) != std::string::npos) out = ReplaceAll(out, tag, "");
  return out;
}

std::string CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  if (IsContinuation(static_cast<unsigned char>(text[cut]))) {
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && IsContinuation(static_cast<unsigned char>(text[lead]))) --lead;
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    if (length > cut - lead) cut = lead;
  }
  return std::string(text.substr(0, cut));
}

void Handler_PrivateMessage(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TOnlineUser& sender = *s.current.user;
  const std::string target_name = LowerCase(s.current.args[0]);
  if (IsServiceName(target_name)) return ServiceRequest(s, target_name);
  const std::string text = DeliveredText(s, sender.Nick, SkipArgs(s.current.cmd.cmd, 1));

  // WinMX clients ask for their queue with this text, whatever client they claim to be.
  TLocalUser* c = s.current.connection;
  if (text == "//WantQueue" && c && c != s.users->ConsoleUser && sender.IsLocal() && !CheckWinMX(s, *c)) return;

  TOnlineUser* target = s.users->OnlineUsers.Find(target_name);
  if (!target) return ReplyUserOffline(s, target_name);
  if (target->UserFlags & kUserNoMessages) return;
  if (sender.IsLocal() && (sender.UserFlags & kUserMuzzled) && target->Level < kLevelModerator)
    return ReplyAccessDenied(s);
  if (!target->IsLocal()) {
    // The target's server runs the command for our user and cuts the text itself.
    if (sender.IsLocal()) SendToNetworkServer(s, target->Server, 205, sender.Nick + " " + s.current.cmd.cmd);
    return;
  }
  // An ignored sender cannot tell the ignoring user from an offline one.
  if (sender.Level < kLevelModerator && target->Local && IsIgnoring(s, *target->Local, sender.Nick))
    return ReplyUserOffline(s, s.current.args[0]);
  SendToUser(s, target, 205, sender.Nick + " " + text);
  s.chat->counters.private_messages++;
}

std::span<const CommandRow> MessageCommands() {
  static constexpr CommandRow kRows[] = {
      {205, Handler_PrivateMessage, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
