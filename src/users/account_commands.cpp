// Commands by which a logged-in user changes its own account data. So far the data port
// (703): clients that log in with port 0 send their real port with 703 right after the
// login, and transfers to them need it.
#include <string>

#include "server/server.h"
#include "core/text.h"
#include "net/commands.h"
#include "users/command_rows.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/replies.h"

namespace velkor {

// Answered whatever the sender's state: a logged-in sender (also one of another server)
// through the reply helper, a connection before its login directly.
void Handler_EmptyStats(Server& s) {
  if (s.current.user) {
    ReplyToSender(s, 10124, "0 0 0 0 0");
  } else if (s.current.connection) {
    s.current.connection->SendCmd(10124, "0 0 0 0 0");
  }
}

void Handler_ChangeDataPort(Server& s) {
  TOnlineUser* u = s.current.user;
  const std::string& payload = s.current.cmd.cmd;
  if (!CheckArgInRange(s, payload, 0, 65535)) return;
  const auto port = static_cast<uint16_t>(ParseIntDef(payload, 0));
  if (port == u->DataPort) return;
  u->DataPort = port;
  if (u->IsLocal()) ForwardToServers(s, 703, u->Nick, payload, nullptr);
}

std::span<const CommandRow> AccountCommands() {
  static constexpr CommandRow kRows[] = {
      {703, Handler_ChangeDataPort, kFromAnywhere, true},
      {10123, Handler_EmptyStats},
  };
  return kRows;
}

}  // namespace velkor
