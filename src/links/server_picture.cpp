// The servers of the network as the links announce them: a server joining behind another
// (8011) and a server dropped by the one it was linked to (8004).
#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"

namespace velkor {

namespace {

int32_t ParseHandle(std::string_view text) {
  std::optional<int64_t> v = ParseInt(text);
  return v && *v > 0 && *v <= INT32_MAX ? static_cast<int32_t>(*v) : 0;
}

// `server` is reached through `ancestor` (somewhere up its parent chain).
bool IsBehind(const TServer* server, const TServer* ancestor) {
  int steps = 0;
  for (const TServer* p = server ? server->Parent : nullptr; p && steps < 65536; p = p->Parent, ++steps)
    if (p == ancestor) return true;
  return false;
}

}  // namespace

void Handler_SrvRemoteDisconnect(Server& s) {
  TServer* origin = s.links->CurrentServer;
  TServer* server = FindServer(s, Trim(s.current.cmd.cmd), true);
  if (!server || server->State != LinkState::kConnected) return;
  // Only the servers the origin reaches us through can be gone for it; our own links and
  // the other sides are ours to judge.
  if (server->Direct() || !IsBehind(server, origin)) return;
  DisconnectServer(s, *server, "Handler_SrvRemoteDisconnect from " + origin->Host, true);
}

void Handler_ServerJoined(Server& s) {
  TServer* origin = s.links->CurrentServer;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 7) return;
  const std::string host = LowerCase(f[0]);
  TServer* parent = FindServerByHandle(s, ParseHandle(f[5]));
  if (!parent || !parent->LoggedIn) {
    LinkNotice(s, s.messages.Msg5(msg::INVLINKHANDLE, host, f[5]));
    return;
  }
  // A server joins on the side of the link that announces it, never on ours.
  if (RootServer(parent) != RootServer(origin)) return;
  // A name that could not stand as an entry, our own name, or a server we reach already:
  // the network is a tree, and this would make it none.
  if (!IsValidHostName(host) || host == LowerCase(s.settings.report_host)) return;
  TServer* entry = FindServer(s, host, false);
  if (entry && entry->State != LinkState::kDisconnected) return;
  if (!entry) entry = &AddServer(s, host, 8888);
  const int32_t handle = ParseHandle(f[3]);
  const TServer* owner = FindServerByHandle(s, handle);
  if (handle == 0 || handle == s.settings.server_handle || (owner && owner != entry)) {
    LinkNotice(s, s.messages.Msg1(msg::LINKINVHANDLE4, host));
    entry->Handle = 0;
    return;
  }
  ResetServer(s, *entry);
  std::optional<int64_t> port = ParseInt(f[1]);
  entry->Port = port && *port >= 0 && *port <= 65535 ? static_cast<int32_t>(*port) : 8888;
  entry->Version = f[2];
  entry->Handle = handle;
  entry->ConsoleNick = f[4];
  entry->Parent = parent;
  entry->Hub = f[6] == "1";
  entry->RemoteAdmin = LowerCase(f[7]);
  entry->LoggedIn = true;
  entry->State = LinkState::kConnected;
  // It joined on the side that accepted us, accepting the server it joined through (it is
  // no leaf of its parent), and its parent did not join with it: its state exchange may hand
  // our side its lists, as it does to its new leaf. A side we accepted never may.
  if (!entry->Hub && !RootServer(parent)->Hub && !ListWindowOpen(s, parent)) OpenListWindow(s, *entry);
  LinkNotice(s, s.messages.Msg5(msg::LINKSRVLOGGED3, host, parent->Host));
  UpdateNetworkTotals(s);
}

}  // namespace velkor
