// The links folder's face: the server list and its file, the links with their handshake,
// transport and protocol, and what the server start, the worker loop and the window call of
// them. The folders below reach the links only through net/link_port.h, which LinksState
// implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "links/connect_thread.h"
#include "links/link_connection.h"
#include "links/servers.h"
#include "net/commands.h"
#include "net/link_port.h"

namespace velkor {

class Server;
class Connection;
class TLocalUser;
struct TOnlineUser;
struct TRegisteredUser;

// An incoming link login between its 8000 and the link coming up (the challenge answer,
// or the peer's address checked against its name).
struct PendingLinkLogin {
  uint32_t generation = 0;  // of the connection when the login arrived
  uint32_t tick = 0;        // NowTick then
  std::string payload;      // the whole 8000 payload
  std::string address;      // the peer's dotted address
  bool challenged = false;
  uint32_t challenge = 0;   // 0..65534
  uint64_t resolve_job = 0; // the address check waiting for its answer; 0 = none
};

// The links folder's state. One LinksState belongs to the Server (member `links`) and is
// the server's LinkPort; worker thread only.
struct LinksState : LinkPort {
  LinksState();
  ~LinksState() override;
  LinksState(const LinksState&) = delete;
  LinksState& operator=(const LinksState&) = delete;

  // Every known server, in list order (file "servers").
  std::vector<std::unique_ptr<TServer>> ServerList;
  // The link connection objects: the arena owns every one ever made (the connection layer
  // holds them by token, so they live as long as the server); the pool holds the spare ones.
  std::vector<std::unique_ptr<TLinkConnection>> link_arena;
  std::vector<TLinkConnection*> link_pool;
  // Incoming link logins in progress, by the client connection they arrived on.
  std::unordered_map<Connection*, PendingLinkLogin> logins;
  // What the connect and resolve threads report; shared with them, so that a thread still
  // running when the server goes never reaches it.
  std::shared_ptr<LinkJobQueue> reports = std::make_shared<LinkJobQueue>();
  uint64_t next_job = 1;
  // Resolves a host name (in the connect and resolve threads). Tests answer for names.
  HostLookup resolve;

  // The link command being handled: the server it is handled for, and whether it came out
  // of a compressed block; the depth of link commands dispatched inside one another.
  TServer* CurrentServer = nullptr;
  bool InCompressedBlock = false;
  int dispatch_depth = 0;

  // --- LinkPort ---
  int LinkCount(const Server& s) const override;
  std::vector<LinkedServerReport> Reports(const Server& s) const override;
  void NoteRedirect(Server& s, const LinkedServerReport& server) override;
  int SendToAll(Server& s, int code, const std::string& payload, const TServer* except) override;
  bool SendTo(Server& s, const TServer* via, int code, const std::string& payload) override;
  bool SendToServerItself(Server& s, const TServer* server, int code, const std::string& payload) override;
  bool SendToNamed(Server& s, const std::string& name, int code, const std::string& payload) override;
  bool Congested(const Server& s, const TServer* server) const override;
  int OpenLinks(const Server& s) const override;
  void AnnounceUser(Server& s, const TOnlineUser& user) override;
  std::string ServerName(const Server& s, const TServer* server) const override;
  std::vector<LinkFigures> Figures(const Server& s) const override;
};

// The rows of the commands this folder handles from clients (8000, 8006, 8029, 10100 ...).
void AddLinksCommands(CommandTable& table);

// The ">server" sub-commands of a channel line ("<sub-command> [<arguments>]"), run for the
// current user in the context channel.
void RunServerSubcommand(Server& s, std::string_view text);

// "servers".
void LoadServerList(Server& s);
bool SaveServerList(Server& s);
// Once the configuration is read: entries of an old-format file get the default link
// password.
void ApplyLinkDefaults(Server& s);

// Services the links (several times per loop pass): the threads' reports, then every
// direct link's writing and reading, and the login time-out.
void CheckServers(Server& s);
// The automatic relink of the 30-second task.
void ConnectNextServer(Server& s);
// Recomputes LinkSetupActive (one-minute task).
void UpdateLinkSetupActive(Server& s);
// Link command 8027 to the links: the server stops, stopped by `nick`.
void TellServersStopping(Server& s, const std::string& nick);
// The shutdown's end of the links: every socket closed, every thread let go, the list freed.
void CloseLinks(Server& s);
// The window's server-list requests (add, attributes, compression, relink delay).
void HandleServerListEdit(Server& s, int request, const std::string& text);
// Three-minute task: a local user's transfer counts to the links.
void SyncTransferCounts(Server& s, TLocalUser& c);

// Drops a link (reason for the log and the notice; `notice`: the DELINK staff notice).
void DisconnectServer(Server& s, TServer& server, const std::string& reason, bool notice);
// Opens a link to the entry (its connect thread); the entry must be disconnected.
void ConnectServer(Server& s, TServer& server);
// LinkCount and the network totals from the servers' last reports.
void UpdateNetworkTotals(Server& s);
// Dispatches s.current.cmd as a link command of `server`.
void ProcessServerCommand(Server& s, TServer* server);
// One link command to a server: queued on its link, or relayed through its parent.
void SendToServer(Server& s, TServer& server, int code, const std::string& payload, bool log = true);

// A user's record: 8012 to `server` alone, or (null) 8013 to the whole network.
void SendUserInfo(Server& s, const TOnlineUser& user, TServer* server);
// A user's transfer counts (8017) to the network, except toward `except`.
void SendUserStats(Server& s, const TOnlineUser& user, const TServer* except);
// An account (8020): with `direct` to `server` itself; otherwise wrapped for the network,
// toward `server` only when one is given.
void SendRegisteredUser(Server& s, const TRegisteredUser& account, TServer* server, bool direct);

}  // namespace velkor
