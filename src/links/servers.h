// The known servers of the network: TServer, one record per server (entries of the
// "servers" file, entries added by the operator or by a link, servers announced by peers),
// and the lookups over the list that owns them (LinksState::ServerList).
//
// Records are owned by the list and freed only by the remove command, the window's remove
// action or the shutdown; everything else holds plain pointers (a remote user's Server, a
// record's Parent, a link connection's Peer), which the disconnect clears before a record
// can be removed. Worker thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/cmd_lists.h"

namespace velkor {

class Server;
class TLinkConnection;

enum class LinkState : uint8_t { kDisconnected = 0, kConnecting = 1, kConnected = 2 };

class TServer {
 public:
  std::string Host;   // lower case; the key of the entry
  std::string Alias;  // display name; Host when empty
  int32_t Port = 8888;
  TServer* Parent = nullptr;  // reached through this server; null for a direct link or an idle entry
  LinkState State = LinkState::kDisconnected;
  // The running connect thread (its job and cancel flag); no job when none runs.
  uint64_t ThreadJob = 0;
  std::shared_ptr<std::atomic<bool>> ThreadCancel;
  bool LoggedIn = false;
  std::string Version;
  std::string ConsoleNick;
  int32_t Users = 0, Files = 0, MaxUsers = 0;
  int64_t Size = 0;
  int32_t Handle = 0;  // network handle; 0 = none
  std::string MyPassword;      // what this server proves to the peer
  std::string RemotePassword;  // what the peer must prove
  uint8_t AuthType = 0;        // 0 check the peer's address against the name, 1 the password
  uint8_t Compression = 3;     // 0 none, 1 fastest, 2 normal, 3 maximum
  uint32_t RelinkDelay = 0;    // ms; 0 = never linked automatically
  std::string Comment;
  std::string ForcedIP;  // connected to instead of resolving Host; empty = resolve
  // The socket side of a direct link (socket, receive buffer, the blocks to write); null
  // when the server has no socket.
  TLinkConnection* Link = nullptr;
  // Framed link commands not yet packed into blocks: id = tick queued, cmd = the frame.
  std::deque<TNapCmd> OutQueue;
  size_t OutQueueBytes = 0;
  uint32_t Mark = 0;  // tick of the last connect attempt, disconnect or state exchange
  bool Hub = false;   // we accepted the link (the peer is our leaf)
  bool Congested = false;
  // The peer's state exchange is under way: from the link's login to the figures (214) that
  // end it.
  bool StateExchange = false;
  // The server accepted our side of a new link: during its state exchange (until its 214,
  // at most a minute from ListsSince) its ban list and accounts replace ours (8023 to 8026).
  bool ListsFromPeer = false;
  uint32_t ListsSince = 0;
  std::string RemoteAdmin;  // lower case
  int32_t Redirects = 0;
  // Read from a file of the old two-field form: the passwords are the default link
  // password, which is known only once the configuration has been read.
  bool DefaultPasswords = false;

  int Socket() const;
  bool Direct() const { return Parent == nullptr; }
};

// A new record with the defaults: the default link password on both sides, compression 3,
// no relink, disconnected, Mark = now. `host` is lower-cased.
std::unique_ptr<TServer> MakeServer(const Server& s, std::string_view host, int32_t port);
// MakeServer, appended to the server list.
TServer& AddServer(Server& s, std::string_view host, int32_t port);
// Back to an idle entry: the figures, the peer's identity and the link state are cleared,
// the configured attributes kept; Mark = now.
void ResetServer(const Server& s, TServer& server);

// The first record whose Host is `name` (lower-cased first), else, when allowed, whose
// Alias is (in any letter case); null if none.
TServer* FindServer(const Server& s, std::string_view name, bool byAlias);
TServer* FindServerByHandle(const Server& s, int32_t handle);
// The direct link through which a server is reached (the server itself for a direct link).
TServer* RootServer(TServer* server);
const TServer* RootServer(const TServer* server);
// 1 plus every server reached through `direct` (those whose Parent chain leads to it).
int CountServersBehind(const Server& s, const TServer* direct);
// Servers of the network that have logged in (direct or behind another): LinkCount.
int CountLinks(const Server& s);

// The texts that name servers: a record's name is its Host, its display name its Alias or
// else its Host; without a record (this server) our ReportHost and our Alias.
std::string ServerName(const Server& s, const TServer* server);
std::string DisplayName(const Server& s, const TServer* server);

// The link toward the server cannot take more traffic now: not linked, in its first minute
// (the state exchange), or its last write would have blocked. False without a record.
bool IsCongested(const Server& s, const TServer* server);
// Age in ms of the oldest block waiting to be written, else of the oldest command not yet
// packed; 0 when nothing waits.
uint32_t QueueLag(const Server& s, const TServer& server);

// A host name as an entry may hold it: not empty, no blanks, double quotes or control
// characters, not beginning with "#" (any of these would break the entry's line in
// "servers").
bool IsValidHostName(std::string_view host);
// "host[:port]" as the connect command and the window give it: the host lower-cased and
// the port (at most 5 characters after the colon; 8888 without a colon or when not a number).
void SplitHostPort(std::string_view text, std::string& host, int32_t& port);

}  // namespace velkor
