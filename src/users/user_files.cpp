// Loading and saving the user-side data files: "users", "motd", "friends", "clientstats" and
// "ips", with the background resolvers of the address replacements.
#include <algorithm>

#include "server/server.h"
#include "users/users.h"
#include "core/text.h"
#include "net/side_services.h"
#include "users/address_replacement.h"
#include "users/sessions.h"
#include "users/user_state.h"
#include "users/users.h"

namespace velkor {

UsersState::UsersState()
    : OnlineUsers([](TLocalUser* c) {
        if (c) c->OnlineUser = nullptr;
      }) {}

UsersState::~UsersState() {
  for (auto& [name, resolver] : resolvers) resolver->Stop();
  // The online records point at the connections: they go first.
  OnlineUsers.Clear();
}

void LoadRegisteredUsers(Server& s) {
  // A line that is not loaded is gone from the file at the next save: the operator is told.
  auto skipped = [&s](const SkippedUserLine& line) { s.logs.LogStartLine(s.settings.colors.clError, line.Text()); };
  DataFileLoad load;
  s.users->RegisteredUsers.LoadFromFile(s.ProgramDir + "users", [&s] { s.Yield(); }, s.settings.levels, skipped, &load);
  s.NoteDataFileLoad("users", load);
}

bool SaveRegisteredUsers(Server& s) {
  // The file holds password hashes: SaveToFile writes it owner-readable only.
  return s.users->RegisteredUsers.SaveToFile(s.ProgramDir + "users", [&s] { s.Yield(); });
}

void LoadMotd(Server& s) { s.users->MotdLines.LoadFromFile(s.ProgramDir + "motd"); }

bool SaveMotd(Server& s) { return s.users->MotdLines.SaveToFile(s.ProgramDir + "motd"); }

void LoadFriends(Server& s) {
  TStringQueue& friends = s.users->FriendsList;
  TStringQueue lines;
  lines.LoadFromFile(s.ProgramDir + "friends");
  friends.Clear();
  for (const std::string& line : lines) {
    std::string nick = Trim(line);
    if (!nick.empty() && !friends.Contains(nick, true)) friends.Append(nick);
  }
}

bool SaveFriends(Server& s) { return s.users->FriendsList.SaveSortedToFile(s.ProgramDir + "friends"); }

void LoadClientStats(Server& s) {
  DataFileLoad load;
  s.users->ClientStats.LoadFromFile(s.ProgramDir + "clientstats", &load);
  s.NoteDataFileLoad("clientstats", load);
}

bool SaveClientStats(Server& s) {
  s.users->ClientStats.SortByFirst();
  return s.users->ClientStats.SaveToFile(s.ProgramDir + "clientstats", [&s] { s.Yield(); });
}

void LoadIps(Server& s) {
  UsersState& st = *s.users;
  DataFileLoad load;
  st.ips.LoadFromFile(s.ProgramDir + "ips", &load);
  s.NoteDataFileLoad("ips", load);
  StartReplacementResolvers(s);
  if (std::optional<uint32_t> ip = st.ips.LocalAddress(s.settings.report_host, AddressResolver(s)))
    SetConsoleAddress(s, *ip);
}

bool SaveIps(Server& s) { return s.users->ips.SaveToFile(s.ProgramDir + "ips"); }

}  // namespace velkor
