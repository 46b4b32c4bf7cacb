// The users folder's state: the connections, the online table, the registered accounts, the
// address replacements, the message of the day, the friends list, the client statistics,
// the addresses refused for the reconnect delay and the cache of departed users. One
// UsersState belongs to the Server (member `users`); all of it is worker-thread state.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/string_queue.h"
#include "core/cmd_lists.h"
#include "users/hotlist.h"
#include "users/ips.h"
#include "users/local_user.h"
#include "users/login_counters.h"
#include "users/online_users.h"
#include "users/registered.h"

namespace velkor {

class HostResolver;
class Server;

// What a user's departure asks of the folders above users, set by the server at start and
// run in UserOffline's order: the channels, then the shares. An empty hook does nothing.
struct DepartureHooks {
  std::function<void(Server&, TOnlineUser&)> leave_channels;
  std::function<void(Server&, TLocalUser&)> release_shares;
};

// A ban that matched, as the login reports it.
struct BanMatch {
  std::string mask;  // "nick!ip" of the ban
  std::string reason;
};

// The ban list as the users folder asks it (the admin folder owns the list; the server
// wires these at start). Empty hooks: nobody is banned and no ban is made.
struct BanHooks {
  // Expires bans (with their notices), then the first ban matching the nick or the dotted
  // address.
  std::function<std::optional<BanMatch>(Server&, std::string_view nick, std::string_view ip)> find;
  // A ban made by the server itself for `duration` seconds; false when nothing was added.
  std::function<bool(Server&, const std::string& mask, const std::string& server, uint32_t duration, bool forward,
                     const std::string& reason)>
      add_server_ban;
  // The number of bans (the services' debug line).
  std::function<size_t(const Server&)> count;
};

struct UsersState {
  UsersState();
  ~UsersState();
  UsersState(const UsersState&) = delete;
  UsersState& operator=(const UsersState&) = delete;

  // Connections: the arena owns every connection object ever made; LocalUsers holds the
  // live ones in accept order (the console user first), ConnectionPool the spare ones.
  std::vector<std::unique_ptr<TLocalUser>> connection_arena;
  std::vector<TLocalUser*> LocalUsers;
  std::vector<TLocalUser*> ConnectionPool;
  TLocalUser* ConsoleUser = nullptr;
  // The logged-in local connections of level Moderator and above (the console user
  // included), the receivers of staff notices; kept by NoteStaffLevel.
  std::vector<TLocalUser*> staff;

  // Watched nickname -> the connections whose hotlists hold it.
  HotlistIndex hotlist_watchers;
  // Stamps AcceptOrder of each connection as it is taken.
  uint64_t connections_taken = 0;

  TOnlineUsers OnlineUsers;
  TRegUserDataBase RegisteredUsers;
  DepartureHooks departure;
  BanHooks bans;
  // The channels a user is in, each name followed by a blank (whois); the chat folder sets it
  // at start. Empty hook: no channels.
  std::function<std::string(Server&, const TOnlineUser&)> channel_list;

  // File "ips".
  TIpList ips;
  // Host names of the address replacements, resolved in the background so that a login
  // never waits on the name service (key: lower-cased name).
  std::map<std::string, std::unique_ptr<HostResolver>> resolvers;
  // File "motd".
  TStringQueue MotdLines;
  // File "friends": nicknames that skip the limits of the login.
  TStringQueue FriendsList;
  // File "clientstats": first = logins, second = TextHash(lower-cased text), text.
  TNapCmd2List ClientStats;
  // Addresses (dotted) refused or dropped in the current three-minute period.
  std::set<std::string> RefusedAddresses;
  // Departed users: key = lower-cased nick, id = address, data = the departure line, oldest
  // first. Emptied every three minutes, and never longer than kWhowasCacheMost: a flood of
  // new nicknames within three minutes would otherwise grow it without bound.
  static constexpr int kWhowasCacheMost = 10000;
  TNapCmdExList WhowasCache;
  // Every key that may be in WhowasCache. A departure looks the cache through only for a
  // nickname that left before in this period, so that many users leaving at once (a network
  // failure, the shutdown) do not each scan everybody who left before them.
  std::unordered_set<std::string> WhowasKeys;
  // Logins accepted and refused since the start.
  LoginCounters logins;
  // Picks the server a refused client is pointed to.
  std::mt19937_64 random{std::random_device{}()};
};

}  // namespace velkor
