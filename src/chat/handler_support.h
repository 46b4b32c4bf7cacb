// Small pieces the channel handlers share: who asks, how answers travel, forwarding to the
// links, the invitation list and the flood check. Internal to the chat folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velkor {

class Server;
class TChannel;
struct Invitation;
struct TOnlineUser;

// The requester is a user of this server (the console user and services included).
bool IsLocalRequester(const Server& s);
// The command came through a service nickname or a channel command line (queries 1 to 4):
// lists are then reply lines ending with ".".
bool ThroughService(const Server& s);
// A plain reply (error notices switched off do not hide it).
void ReplyLine(Server& s, const std::string& text);
// For a local requester: the command as received, wrapped for every link.
void ForwardAsReceived(Server& s);
// The requester's nick; empty without one.
std::string RequesterNick(const Server& s);

// Walks the invitation list from its end to its start: entries of other nicks older than an
// hour are dropped; every entry of `nick` is handed to `take` (when given) and dropped.
void TakeInvitations(Server& s, std::string_view nick, const std::function<void(const Invitation&)>& take = {});

// The flood check of a local requester's line; false when the line must not be delivered
// (the requester has just been muzzled).
bool PassesFloodCheck(Server& s, TChannel& ch, TOnlineUser& user, const std::string& text);

}  // namespace velkor
