// How link commands find their way: the relay to one server (8007), the delivery to one user
// (8100), the answers of a remote search (8018, 8019), staff notices from the network
// (8015), and client commands run here for the remote users who sent them (any code the
// link table does not name).
//
// Whatever claims to come from a server or a user is taken only from the direction in which
// that server or user lies: a peer can speak for its own side of the tree, never for ours.
#include <exception>
#include <limits>
#include <optional>

#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/dispatch.h"
#include "server/server.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor {

namespace {

int32_t ParseI32(std::string_view text, int32_t def) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return def;
  return static_cast<int32_t>(*v);
}

// A protocol code (1..65535) as a link command names it; 0 when it is none.
uint32_t ParseCode(std::string_view text) {
  if (text.empty() || !IsDigits(text) || text.size() > 5) return 0;
  const int32_t code = ParseI32(text, 0);
  return code > 0 && code <= 0xFFFF ? static_cast<uint32_t>(code) : 0;
}

// The direct link the command being handled arrived on.
TServer* ArrivingLink(Server& s) { return RootServer(s.links->CurrentServer); }

}  // namespace

void Handler_SrvRelay(Server& s) {
  TServer* arriving = ArrivingLink(s);
  const std::string payload = s.current.cmd.cmd;
  const std::vector<std::string> args = SplitArgs(payload);
  if (!arriving || args.size() <= 2) return;
  const int32_t target = ParseI32(args[0], 0);
  const int32_t source = ParseI32(args[1], 0);
  if (target == 0 || source == 0) return;
  const uint32_t code = ParseCode(args[2]);
  if (code == 0) return;
  if (target == s.settings.server_handle) {
    try {
      TServer* from = FindServerByHandle(s, source);
      // The source must lie behind the link the relay came on.
      if (!from || from->State != LinkState::kConnected || !from->LoggedIn || RootServer(from) != arriving) return;
      s.current.cmd.id = static_cast<int32_t>(code);
      s.current.cmd.cmd = SkipArgs(payload, 3);
      ProcessServerCommand(s, from);
    } catch (const std::exception& e) {
      s.logs.LogError("Exception in Handler_SrvRelay (pos=" + std::to_string(s.PositionMarker) + ") : " + e.what());
    }
    return;
  }
  TServer* to = nullptr;
  for (const auto& server : s.links->ServerList)
    if (server->LoggedIn && server->Handle == target) {
      to = server.get();
      break;
    }
  // Sending it back where it came from would bounce it between two servers for ever.
  if (!to || RootServer(to) == arriving) return;
  const TServer* toward = RootServer(to);
  if (s.settings.drop_search_results && code == 8018 && IsCongested(s, toward)) return;
  if (s.settings.drop_browse_results && code == 8100 && FirstArg(SkipArgs(payload, 3)) == "212" &&
      IsCongested(s, toward))
    return;
  RelayToServer(s, *to, 8007, payload, source, target);
}

void Handler_DeliverToUser(Server& s) {
  const std::string payload = s.current.cmd.cmd;
  const std::vector<std::string> args = SplitArgs(payload);
  if (args.size() < 2) return;
  if (args[0].empty() || args[0].size() > 5 || !IsDigits(args[0])) return;
  const int32_t code = ParseI32(args[0], -1);
  if (code < 0 || code > 0xFFFF) return;
  TOnlineUser* u = s.users->OnlineUsers.Find(args[1]);
  if (!u) return;
  // A user the link itself claims to reach: our picture and the peer's disagree, and
  // passing it back would bounce it for ever.
  if (!u->IsLocal() && RootServer(u->Server) == ArrivingLink(s)) return;
  SendToUser(s, u, code, SkipArgs(payload, 2));
}

void Handler_RemoteSearchResult(Server& s) {
  const std::string& payload = s.current.cmd.cmd;
  DeliverRemoteSearchResult(s, FirstArg(payload), SkipArgs(payload, 1));
}

void Handler_RemoteSearchEnd(Server& s) { DeliverRemoteSearchEnd(s, FirstArg(s.current.cmd.cmd)); }

void Handler_NetworkStaffNotice(Server& s) {
  const std::string payload = s.current.cmd.cmd;
  const std::vector<std::string> args = SplitArgs(payload);
  if (args.size() < 2) return;
  const uint32_t code = ParseCode(args[0]);
  std::optional<int64_t> category = ParseInt(args[1]);
  if (code == 0 || !category || *category == -1 || *category < std::numeric_limits<int>::min() ||
      *category > std::numeric_limits<int>::max())
    return;
  NotifyStaff(s, static_cast<int>(code), static_cast<int>(*category), SkipArgs(payload, 2), true);
}

void Handler_RemoteUserCommand(Server& s) {
  const std::string payload = s.current.cmd.cmd;
  const std::string nick = FirstArg(payload);
  if (nick.empty()) return;
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  // Only a remote user reached through the link the command came on: a peer never runs a
  // command as one of our users or as a user of another side.
  if (!u || u->IsLocal() || RootServer(u->Server) != ArrivingLink(s)) return;
  s.current.user = u;
  s.current.connection = u->Local;
  s.current.cmd.cmd = SkipArgs(payload, 1);
  ProcessCommand(s, nullptr, kQueryServerUser);
}

}  // namespace velkor
