// What the folders below the server links ask of them: how many servers are linked, the
// figures of each logged-in one, and the two ways a command leaves for the links. The links
// folder implements the port and the server wires it into NetState at start; until then
// the base class answers for a network of this server alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

class Server;
class TServer;
struct TOnlineUser;

struct LinkedServerReport {
  std::string name;
  std::string host;
  uint16_t port = 0;
  uint32_t users = 0;
  uint32_t max_users = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::string operator_nick;  // the server's console user
  std::string remote_admin;   // its remote administrator's nick, lower-cased
  std::string version;
  std::string alias;          // its display name; empty: the host
};

// A direct link that has logged in, as the operator's monitoring shows it.
struct LinkFigures {
  std::string name;
  uint32_t lag_ms = 0;        // age of the oldest output waiting for the link; 0 when it keeps up
  uint64_t queued_bytes = 0;  // output waiting for the link to take it
};

class LinkPort {
 public:
  virtual ~LinkPort() = default;

  // Servers of the network that have logged in (each answers a search, for one).
  virtual int LinkCount(const Server&) const { return 0; }
  // Every server of the network that has logged in.
  virtual std::vector<LinkedServerReport> Reports(const Server&) const { return {}; }
  // Counts a client referred to that server by the meta-server.
  virtual void NoteRedirect(Server&, const LinkedServerReport&) {}
  // One link command to every directly linked server that has logged in, except the one
  // `except` is reached through; returns how many took it.
  virtual int SendToAll(Server&, int /*code*/, const std::string& /*payload*/, const TServer* /*except*/) {
    return 0;
  }
  // One link command to the direct link through which `via` is reached, if it has logged in.
  virtual bool SendTo(Server&, const TServer* /*via*/, int /*code*/, const std::string& /*payload*/) {
    return false;
  }
  // One link command to the server `server` itself: on its link when it is directly linked,
  // relayed (8007) along its parent chain otherwise; false when it is not in the network.
  virtual bool SendToServerItself(Server&, const TServer* /*server*/, int /*code*/, const std::string& /*payload*/) {
    return false;
  }
  // The link toward the server sheds search and browse traffic now (congested, or in its
  // first minute). False for none.
  virtual bool Congested(const Server&, const TServer*) const { return false; }
  // One link command to the logged-in server whose name or alias is `name`, relayed along
  // the tree when it is not directly linked; false when the network has no such server.
  virtual bool SendToNamed(Server&, const std::string& /*name*/, int /*code*/, const std::string& /*payload*/) {
    return false;
  }
  // The direct links that have logged in and take search traffic now (not congested).
  virtual int OpenLinks(const Server&) const { return 0; }
  // Link command 8013: a local user came online.
  virtual void AnnounceUser(Server&, const TOnlineUser&) {}
  // The name (host) of the server a remote user is reached through; empty for none.
  virtual std::string ServerName(const Server&, const TServer*) const { return {}; }
  // The direct links that have logged in, with their lag and waiting output.
  virtual std::vector<LinkFigures> Figures(const Server&) const { return {}; }
};

// The port of the server's NetState, for the callers below the links.
int LinkCount(const Server& s);
std::vector<LinkedServerReport> LinkedServerReports(const Server& s);
void NoteRedirect(Server& s, const LinkedServerReport& server);
int SendToLinkedServers(Server& s, int code, const std::string& payload, const TServer* except);
bool SendToLinkedServer(Server& s, const TServer* via, int code, const std::string& payload);
// To the server itself (relayed when it is not directly linked): what is meant for that
// server alone, such as a search's results or a message to one of its users.
bool SendToNetworkServer(Server& s, const TServer* server, int code, const std::string& payload);
bool LinkCongested(const Server& s, const TServer* server);
int OpenLinks(const Server& s);
bool SendToNamedServer(Server& s, const std::string& name, int code, const std::string& payload);
void AnnounceUserToLinks(Server& s, const TOnlineUser& user);
// The name of the server a user is on, given the link it is reached through (its `Server`):
// this server's ReportHost for a local user (null).
std::string ServerNameOf(const Server& s, const TServer* server);
std::vector<LinkFigures> LinkedServerFigures(const Server& s);

}  // namespace velkor
