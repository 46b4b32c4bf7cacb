// The state exchange when a link comes up: both sides tell the new link what the network
// looks like from here, and the rest of the network about the new server.
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// 8011: the server joined the network behind the server of `parentHandle`.
std::string JoinedRecord(const TServer& server, int32_t parentHandle) {
  std::vector<std::string> f = {server.Host,
                                std::to_string(server.Port),
                                server.Version,
                                std::to_string(server.Handle),
                                server.ConsoleNick,
                                std::to_string(parentHandle),
                                server.Hub ? "1" : "0",
                                server.RemoteAdmin};
  return JoinArgs(f);
}

// 8029: a server's name and display name.
std::string AliasRecord(const std::string& host, const std::string& alias) {
  return alias.empty() ? host : host + " " + QuoteArg(alias);
}

// The servers behind `parent`, depth first, each with its parent's handle, to the new link.
void SendServersBehind(Server& s, TServer& to, const TServer& parent, int depth) {
  if (depth > 64) return;  // the tree is never this deep; a damaged parent chain is
  for (size_t i = 0; i < s.links->ServerList.size(); ++i) {
    const TServer& behind = *s.links->ServerList[i];
    if (behind.Parent != &parent || !behind.LoggedIn) continue;
    ForwardToServer(s, &to, 8011, "", JoinedRecord(behind, parent.Handle));
    ForwardToServer(s, &to, 8029, "", AliasRecord(behind.Host, behind.Alias));
    SendServersBehind(s, to, behind, depth + 1);
  }
}

// Every online user (8012), and the transfer counts of local users due for it (8017).
void SendOnlineUsers(Server& s, TServer& server) {
  s.clock().Sleep(5);
  size_t sent = 0;
  s.users->OnlineUsers.ForEach([&](TOnlineUser& u) {
    if (server.State != LinkState::kConnected) return;
    SendUserInfo(s, u, &server);
    if (u.IsLocal() && u.Local && u.Local->Has(TLocalUser::kNeedsSync)) {
      SendUserStats(s, u, &server);
      u.Local->Clear(TLocalUser::kNeedsSync);
    }
    if (++sent % 50 == 0) s.Yield();
  });
}

std::string LocalStats(const Server& s) {
  return std::to_string(s.totals.users.local_users) + " " + std::to_string(s.totals.shares.LocalFiles) + " " +
         std::to_string(s.totals.shares.LocalBytes) + " " + std::to_string(s.settings.max_users);
}

}  // namespace

void SendServerState(Server& s, TServer& server, bool override) {
  auto connected = [&server] { return server.State == LinkState::kConnected; };
  s.PositionMarker = 7201;
  s.net.LinkSetupActive = true;
  // The side that accepted us may hand us its lists during its exchange, and only then.
  if (!override && server.Direct()) OpenListWindow(s, server);
  s.links->SendToAll(s, 8003, ForwardPayload(s, 8011, "", JoinedRecord(server, s.settings.server_handle)), &server);
  ForwardToServers(s, 8029, "", AliasRecord(s.settings.report_host, s.settings.alias), nullptr);

  s.PositionMarker = 7202;
  server.Congested = true;  // its first minute counts as congested
  server.Mark = s.NowTick;
  server.StateExchange = true;

  s.PositionMarker = 7203;
  for (size_t i = 0; i < s.links->ServerList.size(); ++i) {
    const TServer& other = *s.links->ServerList[i];
    if (&other == &server || !other.LoggedIn || !other.Direct()) continue;
    ForwardToServer(s, &server, 8011, "", JoinedRecord(other, s.settings.server_handle));
    ForwardToServer(s, &server, 8029, "", AliasRecord(other.Host, other.Alias));
    SendServersBehind(s, server, other, 0);
  }

  s.PositionMarker = 7204;
  s.Yield();
  SendServerData(s, server);
  if (!connected()) return;

  s.PositionMarker = 7205;
  if (s.settings.hub_syncban && server.Hub) SendBanList(s, server);
  s.PositionMarker = 7206;
  if (s.settings.hub_syncreg && server.Hub && connected()) SendRegisteredUsers(s, server);
  s.PositionMarker = 7207;
  if (connected()) SendOnlineUsers(s, server);
  s.PositionMarker = 7208;
  SendServerData(s, server);
  if (connected()) SendChannels(s, server, override);

  s.PositionMarker = 7209;
  SendServerData(s, server);
  if (!connected()) return;
  ForwardToServers(s, 214, LocalStats(s), "", nullptr);
  server.Congested = true;
}

}  // namespace velkor
