#include "users/local_user.h"

#include "core/address.h"
#include "core/server.h"
#include "core/text.h"
#include "links/links.h"
#include "net/connections.h"
#include "net/packet.h"
#include "net/socket.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {

TLocalUser::TLocalUser(Server& server) : server_(server) { ConnectTick = server.NowTick; }

TLocalUser::~TLocalUser() = default;

std::string TLocalUser::Nick() const { return OnlineUser ? OnlineUser->Nick : std::string(); }

std::string TLocalUser::ClientText() const { return OnlineUser ? OnlineUser->Client : std::string(); }

uint8_t TLocalUser::UserLevel() const { return OnlineUser ? OnlineUser->Level : 1; }

uint32_t TLocalUser::Address() const {
  if (OnlineUser) return OnlineUser->IP;
  return Socket >= 0 ? sock::PeerAddress(Socket) : 0;
}

void TLocalUser::SendCmd(uint32_t code, std::string_view text) {
  Server& s = server_;
  try {
    if (s.settings.log.log_commands) {
      std::string line = "Sending command [" + std::to_string(code) + "] \"" + std::string(text) + "\" (";
      if (IsLoggedIn()) line += Nick() + ", " + ClientText() + ", ";
      line += AddressText(Address()) + ")";
      s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clText), line, true);
    }
    std::string rewritten;
    if (code == 752) {
      // The answer to a network-wide ping goes back as a channel line naming the server.
      std::vector<std::string> args = SplitArgs(text);
      if (args.size() == 4 && args[1] == "pingall") {
        std::string serverName;
        if (s.users->ConsoleUser && SameText(args[0], s.users->ConsoleUser->Nick())) {
          serverName = s.settings.report_host;
        } else {
          for (const LinkedServerReport& r : LinkedServerReports(s)) {
            if (SameText(r.operator_nick, args[0])) {
              serverName = r.host;
              break;
            }
          }
        }
        if (!serverName.empty()) {
          uint32_t sent = static_cast<uint32_t>(ParseIntDef(args[3], s.NowTick));
          code = 403;
          rewritten = args[2] + " Server Pong from " + serverName + ": " + Thousands(TickDiff(s.NowTick, sent)) + "ms.";
          text = rewritten;
        }
      }
    }
    if (this == s.users->ConsoleUser) {
      s.ToWindowQueue.Post(WindowRecord::kConsoleCommand, static_cast<int32_t>(code), std::string(text));
      return;
    }
    if (Socket < 0) return;
    // A client that stopped reading gets no more; the next flush drops it.
    if (QueuedBytes() > static_cast<size_t>(s.settings.max_send_queue)) return;
    if (text.size() > 0xFFFF) {
      // The length field has 16 bits: such a packet would throw the client's reading out
      // of step for the rest of the connection.
      s.logs.LogError("SendCmd: " + std::to_string(text.size()) + " bytes for code " + std::to_string(code) +
                      " exceed a packet; not sent");
      return;
    }
    if (SendQueue.Empty() && BulkQueue.Empty()) LastSendProgress = s.NowTick;
    std::string packet = FramePacket(code, text, Has(kBigEndian));
    if (IsBulkCode(code)) {
      BulkQueue.Append(std::move(packet));
    } else {
      SendQueue.Append(std::move(packet));
    }
    MarkForService(s, *this);
  } catch (...) {
  }
}

void TLocalUser::Reset() {
  CloseSocketLater(server_, Socket);
  Socket = -1;
  ConnectTick = server_.NowTick;
  Hotlist.Clear();
  IgnoreList.Clear();
  SendQueue.Clear();
  BulkQueue.Clear();
  std::string().swap(RecvBuffer);
  RecvLength = 0;
  SharedFiles.reset();
  TypeCounts.fill(0);
  SharedBytes = 0;
  SearchTick = 0;
  PendingSearches = 0;
  SearchesThisMinute = 0;
  Flags = 0;
  ClientKind = 25;
  OnlineUser = nullptr;
  ++Generation;
  Polled = false;
  ArmedRead = ArmedWrite = false;
}

}  // namespace velkor
