// The users' share of the periodic work: the network totals and the WinMX check.
#include <algorithm>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "server/server.h"
#include "users/users.h"
#include "net/link_port.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/sessions.h"

namespace velkor {

// Rebuilds the network totals from this server's own figures plus each link's report, so earlier
// drift does not add up: 40 local users and links reporting 25 and 10 give 75.
void CountStats(Server& s) {
  uint64_t users = s.totals.users.local_users;
  uint64_t files = s.totals.shares.LocalFiles;
  uint64_t bytes = s.totals.shares.LocalBytes;
  for (const LinkedServerReport& r : LinkedServerReports(s)) {
    users += r.users;
    files += static_cast<uint32_t>(r.files);
    bytes += r.bytes;
  }
  s.totals.users.total_users = static_cast<uint32_t>(users);
  s.totals.shares.NetworkFiles = files;
  s.totals.shares.NetworkBytes = bytes;
  if (s.totals.users.total_users > s.totals.users.peak_total_users) s.totals.users.peak_total_users = s.totals.users.total_users;
  s.totals.shares.RaisePeaks();
}

// Returns false only when the connection has been disconnected here, true when it stays.
bool CheckWinMX(Server& s, TLocalUser& c) {
  TOnlineUser* u = c.OnlineUser;
  if (!u) return true;
  if (c.ClientKind == kClientWinMX || c.ClientKind == kClientWinMXFake || c.Has(TLocalUser::kAnsweredPing))
    return true;
  // Marked and counted before the settings are asked, so a later call returns early and does not
  // count it twice; UserOffline takes the count back.
  c.ClientKind = kClientWinMXFake;
  s.totals.users.winmx_users++;
  if (!s.settings.blocked.winmx_detect() || u->Level > kLevelUser || IsRegisteredFriend(s, u->Nick))
    return true;
  c.SendCmd(404, s.Msg(msg::BLOCKEDWINMX));
  // A negative ban time becomes 0; cast directly, -1 would turn into 4294967295 seconds.
  BanFromServer(s, AddressText(u->IP), s.settings.report_host, static_cast<uint32_t>(std::max(0, s.settings.blocked.mx_ban_time)),
               true, s.messages.Msg1(msg::REASON_WIMXBAN, s.settings.report_host));
  // Built before DisconnectUser, which removes the record that u points to.
  const std::string text = s.messages.Msg5(msg::DISCONNECT_WINMX, u->Nick, u->Client);
  DisconnectUser(s, c, "", text, "CheckWinMX", false);
  return false;
}

}  // namespace velkor
