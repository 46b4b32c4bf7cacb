#include "net/dispatch.h"

#include <array>
#include <exception>
#include <memory>

#include "core/server.h"
#include "core/text.h"
#include "core/address.h"
#include "net/connections.h"
#include "net/handlers.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/replies.h"

namespace velkor {

namespace {

struct Route {
  uint32_t code;
  Handler handler;
};

// Code → handler. 621 and 10123 are answered by ProcessCommand itself.
constexpr Route kRoutes[] = {
    {2, Handler_Login}, {4, Handler_VersionEcho}, {6, Handler_NewUserLogin}, {7, Handler_NickCheck},
    {11, Handler_PasswordCheck}, {100, Handler_AddFile}, {102, Handler_RemoveFile}, {110, Handler_RemoveAllFiles},
    {200, Handler_Search}, {203, Handler_DownloadRequest}, {205, Handler_PrivateMessage}, {207, Handler_Hotlist},
    {208, Handler_Hotlist}, {211, Handler_Browse}, {214, Handler_SendStats}, {215, Handler_ResumeSearch},
    {218, Handler_TransferNotice}, {219, Handler_TransferNotice}, {220, Handler_TransferNotice},
    {221, Handler_TransferNotice}, {303, Handler_Hotlist}, {320, Handler_IgnoreList}, {322, Handler_IgnoreList},
    {323, Handler_IgnoreList}, {326, Handler_IgnoreList}, {400, Handler_JoinChannel}, {401, Handler_PartChannel},
    {402, Handler_ChannelMessage}, {403, Handler_ChannelMessage}, {410, Handler_ChannelTopic},
    {420, Handler_ChannelBanList}, {422, Handler_ChannelBanAdd}, {8111, Handler_ChannelBanAdd},
    {423, Handler_ChannelBanRemove}, {424, Handler_ChannelBanClear}, {430, Handler_ChannelInvite},
    {10210, Handler_ChannelInvite}, {432, Handler_ChannelInviteDecline}, {500, Handler_PushRequest},
    {600, Handler_LinkSpeed}, {603, Handler_Whois}, {606, Handler_SetLevel}, {608, Handler_UploadAccept},
    {609, Handler_UploadAccept}, {610, Handler_Kill}, {611, Handler_Nuke}, {612, Handler_Ban},
    {613, Handler_AlterPort}, {614, Handler_Unban}, {615, Handler_BanList}, {617, Handler_ChannelList},
    {619, Handler_QueueLimit}, {622, Handler_Muzzle}, {623, Handler_Unmuzzle}, {625, Handler_AlterSpeed},
    {626, Handler_DataPortError}, {627, Handler_Wallop}, {628, Handler_Announce}, {640, Handler_DirectBrowse},
    {641, Handler_DirectBrowseAccept}, {652, Handler_Cloak}, {700, Handler_ChangeSpeed},
    {701, Handler_ChangePassword}, {703, Handler_ChangeDataPort}, {750, Handler_ServerPing},
    {751, Handler_PingUser}, {752, Handler_PongUser}, {753, Handler_AlterPassword}, {800, Handler_Restart},
    {8104, Handler_Restart}, {801, Handler_ServerVersion}, {810, Handler_ServerVariable},
    {820, Handler_ChannelClear}, {821, Handler_Redirect}, {822, Handler_Redirect}, {823, Handler_ChannelLevel},
    {824, Handler_ChannelEmote}, {826, Handler_ChannelLimit}, {827, Handler_ChannelListAll},
    {829, Handler_ChannelKick}, {830, Handler_ChannelUsers}, {831, Handler_UserList}, {870, Handler_AddDirectory},
    {8000, Handler_ServerLogin}, {8006, Handler_ServerCheckPass2}, {8029, Handler_ServerAlias},
    {8105, Handler_BlockFile}, {8106, Handler_BlockFile}, {8107, Handler_BlockFile}, {8108, Handler_ToggleMuzzle},
    {8109, Handler_ListServerOperators}, {8112, Handler_SetTransferInfo}, {8113, Handler_GetTransferInfo},
    {8114, Handler_CreateChannel}, {8115, Handler_Friends}, {8116, Handler_TimedBan}, {8117, Handler_ModifyBan},
    {8118, Handler_OpMessage}, {8119, Handler_ListServers}, {8120, Handler_Ghost}, {10100, Handler_ConnectServer},
    {10101, Handler_ServerDisconnect}, {10110, Handler_KillServer}, {10111, Handler_RemoveServer},
    {10112, Handler_LinkList}, {10115, Handler_ServerStats}, {10118, Handler_ClientStats},
    {10119, Handler_UserServer}, {10120, Handler_PingAllServers}, {10121, Handler_UserInfo},
    {10200, Handler_RegisterUser}, {10203, Handler_UserMode}, {10204, Handler_ChannelOp},
    {10205, Handler_ChannelDeop}, {10207, Handler_ChannelDrop}, {10208, Handler_ChannelOpMessage},
    {10209, Handler_ChannelMode}, {10211, Handler_ChannelVoice}, {10212, Handler_ChannelDevoice},
    {10300, Handler_ShareOptions},
};

// Every code indexes its handler directly; built once, never changed.
const std::array<Handler, 65536>& HandlerTable() {
  static const std::unique_ptr<std::array<Handler, 65536>> table = [] {
    auto t = std::make_unique<std::array<Handler, 65536>>();
    t->fill(nullptr);
    for (const Route& r : kRoutes) (*t)[r.code] = r.handler;
    return t;
  }();
  return *table;
}

void TraceCommand(Server& s) {
  std::string line = "Received command [" + std::to_string(s.current.cmd.id) + "] \"" +
                     MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) + "\" (";
  if (s.current.user) {
    line += s.current.user->Nick + ", " + s.current.user->Client + ", " + AddressText(s.current.user->IP) + ")";
  } else if (s.current.connection) {
    line += AddressText(s.current.connection->Address()) + ")";
  } else {
    line += "unknown)";
  }
  s.logs.LogLine(s.settings.colors.clText, line, true);
}

}  // namespace

Handler FindHandler(uint32_t code) { return code < 65536 ? HandlerTable()[code] : nullptr; }

std::string MaskedPayload(uint32_t code, const std::string& payload) {
  int index;
  switch (code) {
    case 2: case 6: case 11: case 753: case 10200:
      index = 1;
      break;
    case 701:
      index = 0;
      break;
    default:
      return payload;
  }
  std::vector<std::string> args = SplitArgs(payload);
  if (index == 1 && args.size() < 2) return payload;
  if (args.empty()) return payload;
  args[static_cast<size_t>(index)] = "*****";
  return JoinArgs(args);
}

bool ProcessCommand(Server& s, TLocalUser* connection, uint8_t query) {
  s.PositionMarker = 1;
  if (!s.Running()) return true;
  if (query != kQueryServerUser) {
    if (!connection) return true;
    s.current.connection = connection;
    if (connection->Has(TLocalUser::kCloseAfterSend) || connection->ConnectTick == 0) return false;
    s.current.user = connection->OnlineUser;
  }
  try {
    s.current.query = query;
    if (s.settings.log.log_commands && query == kQueryClient) TraceCommand(s);
    auto code = static_cast<uint32_t>(s.current.cmd.id);
    if (code == 621) {
      // The message of the day went out with the login; a repeat waits 30 seconds.
      if (s.current.connection && TickDiff(s.NowTick, s.current.connection->ConnectTick) > 30000) Handler_Motd(s);
    } else if (code == 10123) {
      // Answered whatever the sender's state: a logged-in sender (also one of another
      // server) through the reply helper, a connection before its login directly.
      if (s.current.user) {
        ReplyToSender(s, 10124, "0 0 0 0 0");
      } else if (s.current.connection) {
        s.current.connection->SendCmd(10124, "0 0 0 0 0");
      }
    } else if (auto o = s.handler_overrides.find(code); o != s.handler_overrides.end()) {
      o->second(s);
    } else if (Handler h = FindHandler(code)) {
      h(s);
    }
    s.PositionMarker = 4;
    if (s.current.connection) Flush(s, *s.current.connection, true);
    s.Yield();
    return true;
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in ProcessCommand (id=" + std::to_string(s.current.cmd.id) + ",cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) +
                    "\",query=" + std::to_string(query) + ",pos=" + std::to_string(s.PositionMarker) + ") : " +
                    e.what());
    return false;
  } catch (...) {
    s.logs.LogError("Exception in ProcessCommand (id=" + std::to_string(s.current.cmd.id) + ",cmd=\"" +
                    MaskedPayload(static_cast<uint32_t>(s.current.cmd.id), s.current.cmd.cmd) +
                    "\",query=" + std::to_string(query) + ",pos=" + std::to_string(s.PositionMarker) +
                    ") : unknown exception");
    return false;
  }
}

}  // namespace velkor
