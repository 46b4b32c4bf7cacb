/*
 * Builds the message of the day and sends it as 621 lines, after a login or when the client asks
 * again. SendMotd takes each stored line through MotdSubstitute, which fills the tokens from the
 * server's totals, the linked servers' reports and the reader's online record. The login also uses
 * MotdSubstitute for its blocked-client text, with a record that is not online yet. The
 * connection's OnlineUser must be set before SendMotd runs, or the user tokens read "<unknown>".
 */
#include "users/motd.h"

#include <exception>
#include <utility>
#include <vector>

#include "server/server.h"
#include "core/text.h"
#include "net/link_port.h"
#include "net/dispatch.h"
#include "net/commands.h"
#include "users/command_rows.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {

namespace {

// Byte totals are divided down to whole units, so anything below one GiB shows as 0.
constexpr uint64_t kGiB = 1024ull * 1024ull * 1024ull;

// An average over no users is 0.
uint64_t Average(uint64_t total, uint64_t users) { return users == 0 ? 0 : total / users; }

}  // namespace

// A line without "$" returns before the totals and link reports are gathered. For other lines the
// table is built afresh, so its values are current.
std::string MotdSubstitute(Server& s, const std::string& line, const TOnlineUser* user) {
  if (line.find('$') == std::string::npos) return line;
  const std::string unknown = "<unknown>";
  // A negative setting is raised to 0 first; converted directly to unsigned it would become a huge
  // total.
  uint64_t maxUsersTotal = static_cast<uint64_t>(std::max(0, s.settings.max_users));
  for (const LinkedServerReport& r : LinkedServerReports(s)) maxUsersTotal += r.max_users;
  const uint64_t localUsers = s.totals.users.local_users, totalUsers = s.totals.users.total_users;
  const uint64_t localFiles = s.totals.shares.LocalFiles, totalFiles = s.totals.shares.NetworkFiles;
  const uint64_t localGb = s.totals.shares.LocalBytes / kGiB, totalGb = s.totals.shares.NetworkBytes / kGiB;
  const uint64_t memory = s.MemoryInUse();
  const TrafficCounters& t = s.net.traffic;

  // Each token carries its closing "$", so "$users$" cannot match inside "$users_local$".
  const std::vector<std::pair<const char*, std::string>> tokens = {
      {"$user$", user ? user->Nick : unknown},
      {"$server$", s.settings.alias},
      {"$level$", user ? LevelName(user->Level, s.settings.levels) : unknown},
      {"$levelnum$", user ? std::to_string(user->Level) : unknown},
      {"$client$", user ? user->Client : unknown},
      {"$speed$", user ? std::string(SpeedName(user->Speed)) : unknown},
      {"$minshare$", std::to_string(s.settings.share.min_share)},
      {"$maxshare$", std::to_string(s.settings.share.max_share)},
      {"$maxusers$", std::to_string(s.settings.max_users)},
      {"$maxusers_total$", std::to_string(maxUsersTotal)},
      {"$version$", "Velkor 2.3.0"},
      {"$build$", "103"},
      {"$console$", ConsoleNick(s)},
      {"$users$", std::to_string(totalUsers)},
      {"$users_local$", std::to_string(localUsers)},
      {"$files$", std::to_string(totalFiles)},
      {"$files_local$", std::to_string(localFiles)},
      {"$gb$", std::to_string(totalGb)},
      {"$gb_local$", std::to_string(localGb)},
      {"$files_ex$", Thousands(totalFiles)},
      {"$files_local_ex$", Thousands(localFiles)},
      {"$gb_ex$", Thousands(totalGb)},
      {"$gb_local_ex$", Thousands(localGb)},
      {"$servers$", std::to_string(LinkCount(s))},
      {"$connections$", std::to_string(s.totals.users.connections_since_start)},
      {"$memory$", std::to_string(memory)},
      {"$memory_ex$", Thousands(memory)},
      {"$avgfiles_local$", Thousands(Average(localFiles, localUsers))},
      {"$avggig_local$", Thousands(Average(localGb, localUsers))},
      {"$avgfiles$", Thousands(Average(totalFiles, totalUsers))},
      {"$avggig$", Thousands(Average(totalGb, totalUsers))},
      {"$transfers$", Thousands(t.transfers_total + t.transfers_minute)},
      {"$searches$", Thousands(t.searches_total + t.searches_minute)},
  };
  std::string out = line;
  // Tokens are replaced one after another in the growing result, so the table's order counts: a
  // "$users$" inside the alias is filled in too, because "$server$" comes earlier.
  for (const auto& [token, value] : tokens) out = ReplaceAll(out, token, value);
  return out;
}

void SendMotd(Server& s, TLocalUser& c) {
  const TOnlineUser* u = c.OnlineUser;
  if (u && (u->UserFlags & kUserNoMotd)) return;
  c.SendCmd(621, "VERSION Velkor 2.3.0.103 非公式日本語バージョン");
  c.SendCmd(621, "SERVER " + s.settings.alias);
  try {
    // The ";" test looks at the substituted text, so a token's value can also hide a line. Empty
    // lines are sent.
    for (const std::string& line : s.users->MotdLines) {
      std::string text = MotdSubstitute(s, line, u);
      if (!text.empty() && text[0] == ';') continue;
      c.SendCmd(621, text);
    }
  } catch (const std::exception& e) {
    // Caught here so that a failing line ends only the message; Accept still goes on to
    // UserOnline.
    s.logs.LogError(std::string("Exception in Handler_Motd : ") + e.what());
  }
}

// The message of the day went out with the login; a repeat waits 30 seconds.
void Handler_Motd(Server& s) {
  // The wait runs from ConnectTick, which is not renewed here. A request that comes too early gets
  // no reply.
  TLocalUser* c = s.current.connection;
  if (!c || TickDiff(s.NowTick, c->ConnectTick) <= 30000 || !c->IsLoggedIn()) return;
  SendMotd(s, *c);
}

std::span<const CommandRow> MotdCommands() {
  static constexpr CommandRow kRows[] = {
      {621, Handler_Motd, kFromClient},
  };
  return kRows;
}

}  // namespace velkor
