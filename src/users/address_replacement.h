// The address a login stores for its user (the "ips" replacements applied to the socket's
// peer address), and the background name resolution behind the host-name replacements.
#pragma once

#include <cstdint>

#include "users/ips.h"

namespace velkor {

class Connection;
class Server;

// Answers from names resolved in the background: the server's ReportHost and the host names
// of the replacement list. A name not (yet) resolved is unknown, so a login never waits.
TIpList::Resolver AddressResolver(Server& s);
// Starts resolving every host name the replacement list names (ReportHost has its own).
void StartReplacementResolvers(Server& s);
// The address a login on this connection's socket is known by.
uint32_t ReplacedAddress(Server& s, const Connection& c);

}  // namespace velkor
