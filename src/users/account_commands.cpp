// Commands by which a logged-in user changes its own account data. So far the data port
// (703): clients that log in with port 0 send their real port with 703 right after the
// login, and transfers to them need it.
#include <string>

#include "core/server.h"
#include "core/text.h"
#include "net/handlers.h"
#include "users/online_users.h"
#include "users/replies.h"

namespace velkor {

void Handler_ChangeDataPort(Server& s) {
  TOnlineUser* u = s.current.user;
  if (!u) return;
  const std::string& payload = s.current.cmd.cmd;
  if (!CheckArgInRange(s, payload, 0, 65535)) return;
  const auto port = static_cast<uint16_t>(ParseIntDef(payload, 0));
  if (port == u->DataPort) return;
  u->DataPort = port;
  if (u->IsLocal()) ForwardToServers(s, 703, u->Nick, payload, nullptr);
}

}  // namespace velkor
