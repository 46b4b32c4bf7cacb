// The links folder's face: the server list and its file, the links with their handshake and
// protocol, and what the server start, the worker loop and the window call of them. The
// folders below reach the links only through net/link_port.h, which LinksState implements.
#pragma once

#include <string>

#include "net/link_port.h"

namespace velkor {

class Server;
class TLocalUser;

// The links folder's state. One LinksState belongs to the Server (member `links`) and is
// the server's LinkPort; worker thread only.
struct LinksState : LinkPort {};

// "servers".
void LoadServerList(Server& s);
void SaveServerList(Server& s);

// Services the links (several times per loop pass).
void CheckServers(Server& s);
// The automatic relink of the 30-second task.
void ConnectNextServer(Server& s);
// Recomputes LinkSetupActive (one-minute task).
void UpdateLinkSetupActive(Server& s);
// Link command 8027 to the links: the server stops, stopped by `nick`.
void TellServersStopping(Server& s, const std::string& nick);
// The window's server-list requests (add, attributes, compression, relink delay).
void HandleServerListEdit(Server& s, int request, const std::string& text);
// Three-minute task: a local user's transfer counts to the links.
void SyncTransferCounts(Server& s, TLocalUser& c);

}  // namespace velkor
