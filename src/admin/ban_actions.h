// The server's side of the ban list: the login's ban query, the minute's expiry with its
// staff notices, and the two ways a ban is made (by an operator, by the server itself) with
// their notices and link traffic. The list itself is `Server::BanList` (admin/bans.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/bans.h"

namespace velkor {

class Server;

// Expires bans (with their notices), then the first ban matching the nick or the dotted
// address; a copy, so the caller may change the list.
std::optional<TBan> Banned(Server& s, std::string_view nick, std::string_view ip);

// The requester's ban (the current sender): "すでにBanされています" to a local requester for
// a mask that is banned already; otherwise the ban, a BAN staff notice on this server and,
// with `forward`, the current command to the links. False when nothing was added.
bool AddOperatorBan(Server& s, const std::string& mask, const std::string& reason, uint32_t duration, bool forward);

// A ban made by the server (or arriving from a link) for `duration` seconds (nothing for 0):
// a notice when WallopServerBans is on and, with `forward`, link command 8022. False when
// nothing was added.
bool AddServerBan(Server& s, const std::string& mask, const std::string& serverName, uint32_t duration, bool forward,
                  const std::string& reason);

}  // namespace velkor
