/*
 * Gives protocol tests a logged-in user without sending a login command. ConnectAs opens the
 * client's socket, finds the matching server-side connection by port number, and then fills in the
 * online record and login state directly.
 */
#include "support/session.h"

#include "core/text.h"
#include "net/connections.h"
#include "net/socket.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor::test {

// Both ends run on one machine, so the client's local port identifies its connection among the
// peers. The list is searched before each pump, and null comes back after 200 rounds.
TLocalUser* ServerSideOf(TestServer& ts, const TestClient& client) {
  for (int i = 0; i < 200; ++i) {
    for (TLocalUser* c : ts.server().users->LocalUsers) {
      if (c->Socket < 0) continue;
      uint16_t port = 0;
      sock::PeerAddress(c->Socket, &port);
      if (port == client.local_port()) return c;
    }
    ts.Pump();
  }
  return nullptr;
}

TOnlineUser* ForceLogin(TestServer& ts, TLocalUser& connection, const std::string& nick, uint8_t level) {
  Server& s = ts.server();
  TOnlineUser record;
  record.Nick = nick;
  record.Client = "test client 1.0";
  record.Level = level;
  record.IP = connection.Address();
  record.DataPort = 6699;
  record.Speed = 4;
  record.LoginTime = s.NowUnix;
  record.Local = &connection;
  TOnlineUser* u = s.users->OnlineUsers.Add(record);
  // Nothing on the connection or in the totals has changed yet, so a refused record leaves the
  // connection as it was.
  if (!u) return nullptr;
  connection.OnlineUser = u;
  EndLoginWait(s, connection);    // as the login does
  NoteStaffLevel(s, connection);  // as the login's UserOnline does
  connection.ClientKind = ClientKindOf(record.Client);
  connection.ConnectTick = s.NowTick;
  s.totals.users.local_users++;
  s.totals.users.total_users++;
  return u;
}

TLocalUser* ConnectAs(TestServer& ts, TestClient& client, const std::string& nick, uint8_t level) {
  if (!client.Connect(ts.port())) return nullptr;
  TLocalUser* c = ServerSideOf(ts, client);
  if (!c || !ForceLogin(ts, *c, nick, level)) return nullptr;
  return c;
}

}  // namespace velkor::test
