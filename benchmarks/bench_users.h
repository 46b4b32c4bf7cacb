// A logged-in local user made directly in a server's tables, without a socket or a login,
// for benchmarks that time one command.
#pragma once

#include <memory>
#include <string>

#include "server/server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor::bench {

inline TLocalUser& AddBenchUser(Server& s, const std::string& nick) {
  s.users->connection_arena.push_back(std::make_unique<TLocalUser>(s));
  TLocalUser& c = *s.users->connection_arena.back();
  c.AcceptOrder = ++s.users->connections_taken;
  s.users->LocalUsers.push_back(&c);
  TOnlineUser record;
  record.Nick = nick;
  record.Client = "bench 1.0";
  record.IP = 0x0100007f;
  record.DataPort = 6699;
  record.Speed = 8;
  record.Local = &c;
  c.OnlineUser = s.users->OnlineUsers.Add(record);
  c.ConnectTick = s.NowTick;
  c.Set(TLocalUser::kAnsweredPing);
  s.totals.users.local_users++;
  return c;
}

}  // namespace velkor::bench
