// What the moderation commands share with the rest of the admin folder: the link-owner
// protection and the forwarding of a local requester's command.
#pragma once

#include <cstdint>
#include <string>

namespace velkor {

class Server;

// A local requester's command goes to the linked servers as 8003 "<nick> <payload>"; a
// remote requester's came that way already.
void ForwardCommand(Server& s);

// The protection of a user of level Admin or above whose nick is the remote administrator of
// a logged-in linked server: false (with the ACCESSREG reply naming that server) when
// `nick` at `level` is so protected.
bool PassesLinkOwnerProtection(Server& s, const std::string& nick, uint8_t level);

// 622 and 623, which the muzzle toggle (8108) runs.
void Handler_Muzzle(Server& s);
void Handler_Unmuzzle(Server& s);

}  // namespace velkor
