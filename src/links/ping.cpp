// The server ping (10120): a staff member pings every server of the network, each server
// echoes the ping to where it came from, and the answer tells the round trip. The answer to
// the ">server pingall" of a channel goes to its requester through the pong delivery of the
// users folder, the same way as a console's pong.
#include <optional>

#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/dispatch.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kNoServers = "すべてのサーバーへのpingに失敗しました: リンクしているサーバーがありません";

void PingFromUser(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  if (LinkCount(s) == 0) {
    ReplyError(s, kNoServers, false);
    return;
  }
  NotifyStaff(s, 404, kStaffPing, "Pinging all peer servers...", true);
  const std::string ping = std::to_string(s.settings.server_handle) + " " + std::to_string(s.NowTick);
  for (size_t i = 0; i < s.links->ServerList.size(); ++i) {
    TServer& server = *s.links->ServerList[i];
    if (server.LoggedIn) SendToServer(s, server, 10120, ping);
  }
}

// Our own ping come back from `origin`.
void Pong(Server& s, const TServer& origin, const std::vector<std::string>& f) {
  std::optional<int64_t> sent = ParseInt(f[1]);
  if (!sent || *sent <= 0 || *sent > UINT32_MAX) return;
  // Ticks wrap: a round trip is the unsigned difference, and one "from the future" is none.
  const auto rtt = static_cast<int32_t>(s.NowTick - static_cast<uint32_t>(*sent));
  if (rtt < 0) return;
  if (f.size() >= 4 && f[2] == "pingall") {
    TOnlineUser* u = s.users->OnlineUsers.Find(f[3]);
    if (u && u->IsLocal() && u->Local)
      DeliverServerPong(s, *u->Local, f.size() > 4 ? f[4] : std::string(), origin.Host, static_cast<uint32_t>(rtt));
    return;
  }
  NotifyStaff(s, 404, kStaffPing, "Pong from server " + origin.Host + " [" + std::to_string(rtt) + " millisecs]", true);
}

void PingFromLink(Server& s) {
  TServer* origin = s.links->CurrentServer;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (!origin || f.size() < 2) return;
  std::optional<int64_t> handle = ParseInt(f[0]);
  if (!handle) return;
  if (*handle == s.settings.server_handle) {
    Pong(s, *origin, f);
  } else if (*handle == origin->Handle && origin->LoggedIn) {
    SendToServer(s, *origin, 10120, s.current.cmd.cmd);
  }
}

constexpr CommandRow kRows[] = {
    {10120, Handler_PingServers, kFromClient | kFromService | kFromChannel, true},
};

}  // namespace

void Handler_PingServers(Server& s) {
  s.PositionMarker = 7260;
  if (s.current.query == kQueryServer) {
    PingFromLink(s);
  } else {
    PingFromUser(s);
  }
}

std::span<const CommandRow> PingCommands() { return kRows; }

}  // namespace velkor
