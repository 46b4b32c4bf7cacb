// The dispatcher of link commands and the commands of the link itself: its login error,
// the peer's figures, the broadcast wrapper, the compressed block and the peer's good-bye.
#include <exception>
#include <limits>
#include <optional>

#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/dispatch.h"
#include "net/packet.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

// Link commands inside one another (broadcasts in broadcasts, a block's commands): deeper
// than this is no network's doing and is refused, so the nesting cannot exhaust the stack.
constexpr int kMostNesting = 16;
// A compressed block inflates to a few kilobytes; more is refused.
constexpr size_t kMostInflated = 65536;

int32_t ParseI32(std::string_view text, int32_t def) {
  std::optional<int64_t> v = ParseInt(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return def;
  return static_cast<int32_t>(*v);
}

// 214: the figures the peer reports for itself.
void Handler_ServerStats(Server& s) {
  TServer* origin = s.links->CurrentServer;
  std::vector<std::string> args = SplitArgs(s.current.cmd.cmd);
  if (!origin || args.size() < 4) return;
  auto count = [](const std::string& text, int64_t old, int64_t most) {
    std::optional<int64_t> v = ParseInt(text);
    return v && *v >= 0 && *v <= most ? *v : old;
  };
  constexpr int64_t kMost32 = std::numeric_limits<int32_t>::max();
  origin->Users = static_cast<int32_t>(count(args[0], origin->Users, kMost32));
  origin->Files = static_cast<int32_t>(count(args[1], origin->Files, kMost32));
  origin->Size = count(args[2], origin->Size, std::numeric_limits<int64_t>::max());
  origin->MaxUsers = static_cast<int32_t>(count(args[3], origin->MaxUsers, kMost32));
  // A direct link's figures close its state exchange.
  if (origin->Direct()) origin->StateExchange = false;
  UpdateNetworkTotals(s);
  // The last step of a state exchange: its lists are all here.
  CloseListWindow(*origin);
}

// 8003: a command for the whole network, passed on along the tree and run here.
void Handler_ForwardAllServers(Server& s) {
  TServer* arriving = RootServer(s.links->CurrentServer);
  const std::string payload = s.current.cmd.cmd;
  std::vector<std::string> args = SplitArgs(payload);
  if (!arriving || args.size() < 2) return;
  TServer* origin = FindServerByHandle(s, ParseI32(args[1], 0));
  // Accepted only from the direction in which its origin lies: the loop guard of the tree.
  if (!origin || !origin->LoggedIn || RootServer(origin) != arriving) return;
  const int32_t code = ParseI32(args[0], 0);
  if (code <= 0 || code > 0xFFFF) return;
  try {
    if (s.settings.drop_search_requests && code == 200 && IsCongested(s, arriving)) {
      if (args.size() > 2) {
        TOnlineUser* u = s.users->OnlineUsers.Find(args[2]);
        if (u && !u->IsLocal()) {
          // The searcher waits for one answer from every server: this one and those it would
          // have passed the search on to (all but the arriving link's side) answer now.
          const int unasked = 1 + CountLinks(s) - CountServersBehind(s, arriving);
          for (int i = unasked; i > 0; --i) SendToServer(s, *u->Server, 8019, u->Nick);
        }
      }
      return;
    }
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in Handler_ForwardAllServers (pos=" + std::to_string(s.PositionMarker) + ") : " +
                    e.what());
  }
  s.links->SendToAll(s, 8003, payload, arriving);
  s.current.cmd.id = code;
  s.current.cmd.cmd = SkipArgs(payload, 2);
  ProcessServerCommand(s, origin);
}

// 8016: a block of frames compressed by the peer.
void Handler_Decompress(Server& s) {
  TServer* origin = s.links->CurrentServer;
  std::string data;
  std::string error;
  if (!InflateBlock(s.current.cmd.cmd, kMostInflated, data, error)) {
    s.logs.LogError("Exception in decompressing data : " + error);
    return;
  }
  s.Yield();
  size_t at = 0;
  size_t length = 0;
  try {
    while (data.size() - at > 3) {
      length = (static_cast<size_t>(static_cast<unsigned char>(data[at])) << 8) | static_cast<unsigned char>(data[at + 1]);
      const auto code = static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8) |
                                             static_cast<unsigned char>(data[at + 3]));
      if (length > data.size() - at - 4) {
        s.logs.LogError("Handler_Decompress : invalid command length");
        break;
      }
      const size_t start = at + kHeaderSize;
      at = start + length;
      if (length > kMaxPayload) {
        s.logs.LogError("Handler_Decompress : a command of " + std::to_string(length) + " bytes dropped (" +
                        (origin ? origin->Host : std::string()) + ")");
        continue;
      }
      s.current.cmd.id = code;
      s.current.cmd.cmd.assign(data, start, length);
      s.links->InCompressedBlock = true;
      try {
        ProcessServerCommand(s, origin);
      } catch (const std::exception& e) {
        s.logs.LogError("Exception in Handler_Decompress (pos=" + std::to_string(s.PositionMarker) + ") : " + e.what());
      }
      s.links->InCompressedBlock = false;
      // A command of the block may have ended the link; the rest was for it.
      if (!origin || RootServer(origin)->State != LinkState::kConnected) break;
    }
  } catch (const std::exception& e) {
    s.links->InCompressedBlock = false;
    s.logs.LogError("Exception in Handler_Decompress (2) posm=" + std::to_string(s.PositionMarker) +
                    " i=" + std::to_string(length) + " bufsize=" + std::to_string(data.size() - std::min(at, data.size())) +
                    " : " + e.what());
  }
}

// 8027: the peer stops (or its operator unlinks us).
void Handler_ServerShutDown(Server& s) {
  TServer* origin = s.links->CurrentServer;
  if (!origin || !origin->LoggedIn) return;
  std::string nick = Trim(s.current.cmd.cmd);
  if (nick.empty()) nick = origin->ConsoleNick;
  LinkNotice(s, s.messages.Msg5(msg::DELINKREQ, origin->Host, nick));
  DisconnectServer(s, *origin, "Handler_ServerShutDown", false);
}

struct LinkRow {
  uint16_t code;
  Handler handler;
};

// The link commands by code; any other code is a remote user's client command.
constexpr LinkRow kLinkRows[] = {
    {0, Handler_ServerLoginError},
    {214, Handler_ServerStats},
    {8001, Handler_ServerLoginAck},
    {8002, Handler_RemoteInvitation},
    {8003, Handler_ForwardAllServers},
    {8004, Handler_SrvRemoteDisconnect},
    {8005, Handler_ServerChallenge},
    {8007, Handler_SrvRelay},
    {8008, Handler_SrvChannelAttributes},
    {8009, Handler_SrvChannelVoice},
    {8010, Handler_SrvChannelOperator},
    {8011, Handler_ServerJoined},
    {8012, Handler_SyncUser},
    {8013, Handler_SyncUser},
    {8014, Handler_SyncUser},
    {8015, Handler_NetworkStaffNotice},
    {8016, Handler_Decompress},
    {8017, Handler_UserStats},
    {8018, Handler_RemoteSearchResult},
    {8019, Handler_RemoteSearchEnd},
    {8020, Handler_SyncRegistered},
    {8021, Handler_SyncBan},
    {8022, Handler_ServerTimedBan},
    {8023, Handler_ClearBans},
    {8024, Handler_AddBan},
    {8025, Handler_ClearRegistered},
    {8026, Handler_ReplaceRegistered},
    {8027, Handler_ServerShutDown},
    {8028, Handler_SrvFloodMuzzle},
    {8029, Handler_ServerAlias},
    {8100, Handler_DeliverToUser},
    {10120, Handler_PingServers},
};

Handler LinkHandler(uint32_t code) {
  for (const LinkRow& row : kLinkRows)
    if (row.code == code) return row.handler;
  return Handler_RemoteUserCommand;
}

void LogReceived(Server& s, const TServer& server) {
  const auto code = static_cast<uint32_t>(s.current.cmd.id);
  std::string line;
  if (code == 8016) {
    line = "Received compressed data (" + server.Host + ")";
  } else {
    line = std::string(s.links->InCompressedBlock ? "Received compressed server command [" : "Received server command [") +
           std::to_string(code) + "] \"" + MaskLinkPayload(code, s.current.cmd.cmd) + "\" (" + server.Host + ")";
  }
  s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clText), line, true);
}

}  // namespace

void ProcessServerCommand(Server& s, TServer* server) {
  if (!server || !s.Running()) return;
  LinksState& links = *s.links;
  const auto code = static_cast<uint32_t>(s.current.cmd.id);
  if (code == 8016 && links.InCompressedBlock) {
    s.logs.LogError("ProcessServerCommand: a compressed block inside a compressed block refused (" + server->Host + ")");
    return;
  }
  if (links.dispatch_depth >= kMostNesting) {
    s.logs.LogError("ProcessServerCommand: link commands nested too deep; [" + std::to_string(code) + "] dropped (" +
                    server->Host + ")");
    return;
  }
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(links.dispatch_depth);
  links.CurrentServer = server;
  s.current.user = nullptr;
  s.current.connection = nullptr;
  s.current.query = kQueryServer;
  if (s.settings.log.server_commands) LogReceived(s, *server);
  if (code != 8016)
    if (TServer* root = RootServer(server); root && root->Link) root->Link->CommandsThisPass++;
  s.Yield();
  try {
    LinkHandler(code)(s);
  } catch (const std::exception& e) {
    if (code == 8016) {
      s.logs.LogError("Exception in ProcessServerCommand (id=8016,pos=" + std::to_string(s.PositionMarker) +
                      " - compressed data) : " + e.what());
    } else {
      s.logs.LogError("Exception in ProcessServerCommand (id=" + std::to_string(code) + ",cmd=\"" +
                      MaskLinkPayload(code, s.current.cmd.cmd) + "\",pos=" + std::to_string(s.PositionMarker) +
                      ") : " + e.what());
    }
  }
  s.Yield();
}

}  // namespace velkor
