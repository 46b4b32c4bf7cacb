/*
 * Keeps the list of known servers and answers questions about the tree their Parent pointers form.
 * A record is made with defaults, appended to the list, and later put back to idle in place, so
 * plain pointers to it stay good across a disconnect. The lookups scan the list from the front and
 * return the first match. Questions about traffic climb to the direct link first, since only that
 * record's state tells whether the path is usable.
 */
#include "links/servers.h"

#include <algorithm>

#include "core/text.h"
#include "links/links.h"
#include "server/server.h"

namespace velkor {

int TServer::Socket() const { return Link ? Link->Socket : -1; }

std::unique_ptr<TServer> MakeServer(const Server& s, std::string_view host, int32_t port) {
  auto server = std::make_unique<TServer>();
  server->Host = LowerCase(host);
  server->Port = port;
  server->MyPassword = s.settings.link_password;
  server->RemotePassword = s.settings.link_password;
  server->Mark = s.NowTick;
  return server;
}

TServer& AddServer(Server& s, std::string_view host, int32_t port) {
  s.links->ServerList.push_back(MakeServer(s, host, port));
  return *s.links->ServerList.back();
}

// Link, OutQueue and the connect thread are not touched here; whoever ends a live link has to deal
// with them separately.
void ResetServer(const Server& s, TServer& server) {
  server.Users = server.Files = server.MaxUsers = 0;
  server.Size = 0;
  server.ConsoleNick.clear();
  server.Version.clear();
  server.Parent = nullptr;
  server.Handle = 0;
  server.LoggedIn = false;
  server.Hub = false;
  server.Congested = false;
  server.StateExchange = false;
  server.ListsFromPeer = false;
  server.State = LinkState::kDisconnected;
  server.Mark = s.NowTick;
}

// Two passes, so a Host match anywhere in the list wins over an Alias match in an earlier record.
TServer* FindServer(const Server& s, std::string_view name, bool byAlias) {
  const std::string lower = LowerCase(name);
  for (const auto& server : s.links->ServerList)
    if (server->Host == lower) return server.get();
  if (byAlias)
    for (const auto& server : s.links->ServerList)
      if (!server->Alias.empty() && SameText(server->Alias, lower)) return server.get();
  return nullptr;
}

// Idle entries carry handle 0, so a search for 0 finds the first of them. Callers have to rule out
// 0 or check LoggedIn, as Handler_ServerJoined does.
TServer* FindServerByHandle(const Server& s, int32_t handle) {
  for (const auto& server : s.links->ServerList)
    if (server->Handle == handle) return server.get();
  return nullptr;
}

TServer* RootServer(TServer* server) {
  // A parent chain is a path up the tree; the bound only keeps a damaged chain from
  // looping for ever.
  for (size_t i = 0; server && server->Parent && i < 65536; ++i) server = server->Parent;
  return server;
}

// The cast is sound because the other overload only reads the records.
const TServer* RootServer(const TServer* server) { return RootServer(const_cast<TServer*>(server)); }

// With B behind `direct` and C behind B the result is 3: the walk up from C passes B before it
// meets `direct`.
int CountServersBehind(const Server& s, const TServer* direct) {
  int count = 1;
  for (const auto& server : s.links->ServerList) {
    if (server.get() == direct || !server->Parent) continue;
    for (const TServer* p = server->Parent; p; p = p->Parent) {
      if (p == direct) {
        count++;
        break;
      }
      if (p == server.get()) break;  // a damaged chain
    }
  }
  return count;
}

int CountLinks(const Server& s) {
  int n = 0;
  for (const auto& server : s.links->ServerList)
    if (server->LoggedIn) n++;
  return n;
}

std::string ServerName(const Server& s, const TServer* server) {
  return server ? server->Host : s.settings.report_host;
}

std::string DisplayName(const Server& s, const TServer* server) {
  if (!server) return s.settings.alias;
  return server->Alias.empty() ? server->Host : server->Alias;
}

// A Mark 59,999 ms old still means congested; from 60,000 ms on the root's own flag decides.
bool IsCongested(const Server& s, const TServer* server) {
  if (!server) return false;
  const TServer* root = RootServer(server);
  if (root->State != LinkState::kConnected) return true;
  if (TickDiff(s.NowTick, root->Mark) < 60000) return true;
  return root->Congested;
}

uint32_t QueueLag(const Server& s, const TServer& server) {
  // Blocks were packed from commands queued earlier than those still in OutQueue, so they are
  // asked first.
  if (server.Link && !server.Link->BlockTicks.empty()) return TickDiff(s.NowTick, server.Link->BlockTicks.front());
  if (!server.OutQueue.empty()) return TickDiff(s.NowTick, static_cast<uint32_t>(server.OutQueue.front().id));
  return 0;
}

bool IsValidHostName(std::string_view host) {
  if (host.empty() || host.front() == '#') return false;  // a line beginning with "#" is a comment
  return std::none_of(host.begin(), host.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control
    // characters.
    auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F || c == '"';
  });
}

// "Hub:7777" gives "hub" and 7777. "hub:123456" keeps five characters and gives 12345, while
// "hub:70000" is out of range and gives 8888.
void SplitHostPort(std::string_view text, std::string& host, int32_t& port) {
  std::string lower = LowerCase(text);
  std::string portText = "8888";
  size_t colon = lower.find(':');
  if (colon != std::string::npos) {
    portText = lower.substr(colon + 1, 5);
    lower.erase(colon);
  }
  host = lower;
  std::optional<int64_t> v = ParseInt(portText);
  port = (v && *v >= 0 && *v <= 65535) ? static_cast<int32_t>(*v) : 8888;
}

}  // namespace velkor
