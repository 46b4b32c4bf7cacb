// The reply helpers that the search and transfer handlers answer through, in the shape of
// the server's common reply helpers. They live here only until the common ones exist; the
// handlers call nothing else, so switching over is a change of this file alone.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

class Server;
struct TOnlineUser;

namespace share_replies {

// One command to a user: its connection when local; a remote user is reached through its
// server's link (no links exist yet, so nothing is sent).
void SendToUser(Server& s, TOnlineUser* user, int code, const std::string& text);
void ReplyToSender(Server& s, int code, const std::string& text);
// 404 for a client, 205 from the service for a service request; nothing for a linked
// server. With `honourSwitch`, nothing for a sender who switched error notices off.
void ReplyError(Server& s, const std::string& text, bool honourSwitch);
void ReplyUserOffline(Server& s, const std::string& nick, bool honourSwitch = true);
// Splits CurrentCmd.cmd into CurrentArgs; false (and, with `report`, the argument-count
// error to the sender) when there are fewer than n.
bool CheckArgCount(Server& s, int n, bool report = true);
// The command, with the sender's nickname in front of its payload, to the server a remote
// user is reached through.
void ForwardToUserServer(Server& s, TOnlineUser& target, int code, const std::string& payload);
// Sends 750 with `payload` to the linked server whose name or alias is `lower_name`;
// false when no such server is linked.
bool PingLinkedServer(Server& s, const std::string& lower_name, const std::string& payload);
// The name of the server a user is on: this server's for a local user.
std::string ServerNameOf(const Server& s, const TOnlineUser& user);
// The nickname is in the friends list (the login's limits do not apply to it).
bool IsFriend(const Server& s, std::string_view nick);

}  // namespace share_replies
}  // namespace velkor
