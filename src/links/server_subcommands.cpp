// The ">server" sub-commands of the channel command line: the network as a channel line
// shows it (versions, lag, the server list, statistics) and the link commands by word.
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "core/masks.h"
#include "core/text.h"
#include "links/links.h"
#include "net/dispatch.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kVersionLine = "Velkor 2.3.0 (build 103 - 1 November 2002)";
constexpr const char* kColumn = "      \t";

void Reply(Server& s, const std::string& text) { ReplyError(s, text, false); }

// The first test matters when neither side is set: without it a null connection would equal a null
// console user and pass as the console.
bool IsConsole(const Server& s) { return s.current.connection && s.current.connection == s.users->ConsoleUser; }

// Turns a channel word into the numbered command: code and payload replace the current command,
// and ProcessCommand handles them as if the connection had sent them. Without a current connection
// nothing runs and nothing is answered.
void Run(Server& s, int code, const std::string& payload) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  s.current.cmd.id = code;
  s.current.cmd.cmd = payload;
  ProcessCommand(s, c, kQueryChannel);
}

// Servers behind another are visited too, since only LoggedIn is tested. The loop holds an
// iterator into ServerList, so `fn` must not add or remove records.
template <typename Fn>
void ForEachLoggedIn(Server& s, Fn&& fn) {
  for (const auto& server : s.links->ServerList)
    if (server->LoggedIn) fn(*server);
}

// With no links the answer is one bare line. Otherwise it is a table, this server first, closed by
// a line holding only a dot.
void Version(Server& s) {
  if (LinkCount(s) == 0) return Reply(s, kVersionLine);
  Reply(s, s.settings.alias + kColumn + kVersionLine);
  ForEachLoggedIn(s, [&s](const TServer& server) { Reply(s, server.Host + kColumn + server.Version); });
  Reply(s, ".");
}

// Traffic for a server behind another waits in the queue of the direct link it is relayed through,
// so only direct links have a lag of their own to show.
void Lag(Server& s) {
  ForEachLoggedIn(s, [&s](const TServer& server) {
    if (server.Direct()) Reply(s, server.Host + kColumn + s.messages.Msg1(msg::SLIST_LAGSEC, int64_t{QueueLag(s, server)}));
  });
  Reply(s, ".");
}

// Walks the whole list, idle entries included, unlike the answers built on ForEachLoggedIn, and
// sends no closing dot.
void List(Server& s) {
  for (const auto& server : s.links->ServerList) {
    const std::string auth = s.Msg(server->AuthType == 1 ? msg::SRV_PASSWORD : msg::SRV_RESOLVE);
    Reply(s, server->Host + ":" + std::to_string(server->Port) + "           \t" + auth + "       \t" + server->Alias);
  }
}

// The running time as the statistics show it: "5分.", "2時間, 5分.", "1日, 2時間, 5分.".
std::string RunningTime(uint64_t ms) {
  // Built from the smallest unit up, each larger one put in front only when it is reached. For
  // 93,900,000 ms: 1565 minutes leave 5, 26 hours leave 2, and 1 day remains, giving the third
  // form above.
  std::string text = std::to_string(ms / 60000 % 60) + "分.";
  if (ms / 60000 > 59) {
    text = std::to_string(ms / 3600000 % 24) + "時間, " + text;
    if (ms / 3600000 > 23) text = std::to_string(ms / 86400000) + "日, " + text;
  }
  return text;
}

void Stats(Server& s) {
  const NetworkTotals& t = s.totals;
  const TrafficCounters& traffic = s.net.traffic;
  // The division drops the remainder, so a share just under 2 GiB is shown as 1.
  const uint64_t gib = uint64_t{1} << 30;
  // Room in the whole network: our own limit plus the MaxUsers of each server logged in.
  // ResetServer zeroes that figure, so a server that has left no longer counts.
  int64_t networkMax = s.settings.max_users;
  ForEachLoggedIn(s, [&networkMax](const TServer& server) { networkMax += server.MaxUsers; });
  Reply(s, s.settings.report_host + "の統計");
  Reply(s, "ローカル: " + std::to_string(t.users.local_users) + "/" + std::to_string(s.settings.max_users) + "ユーザー, " +
               Thousands(static_cast<int64_t>(t.shares.LocalFiles)) + "ファイル, " +
               Thousands(static_cast<int64_t>(t.shares.LocalBytes / gib)) + " Gb.");
  Reply(s, "合計: " + std::to_string(t.users.total_users) + "/" + std::to_string(networkMax) + "ユーザー, " +
               Thousands(static_cast<int64_t>(t.shares.NetworkFiles)) + "ファイル, " +
               Thousands(static_cast<int64_t>(t.shares.NetworkBytes / gib)) + " Gb.");
  Reply(s, "定員: " + std::to_string(t.users.peak_local_users) + "人(ローカル), " + std::to_string(t.users.peak_total_users) +
               "人(合計)");
  Reply(s, Thousands(static_cast<int64_t>(traffic.logins_total + traffic.logins_minute)) + "回の接続, " +
               Thousands(static_cast<int64_t>(traffic.searches_total + traffic.searches_minute)) + "回の検索, " +
               Thousands(static_cast<int64_t>(traffic.transfers_total + traffic.transfers_minute)) + "回の転送");
  Reply(s, std::to_string(s.net.open_sockets) + "個のソケットが使われています");
  Reply(s, std::to_string(LinkCount(s)) + "台のリンクサーバー");
  Reply(s, "稼働時間: " + RunningTime(TickDiff(s.NowTick, s.StartTick)));
  Reply(s, "帯域使用量: " + Thousands(static_cast<int64_t>(traffic.bytes_in_total + traffic.bytes_in_minute)) + "バイト受信, " +
               Thousands(static_cast<int64_t>(traffic.bytes_out_total + traffic.bytes_out_minute)) + "バイト送信.");
  Reply(s, ".");
}

// The console user answers the ping with its pong (751 → 752), which reaches the requester
// as the channel's pong line.
void PingOurselves(Server& s, const std::string& ping) {
  if (s.users->ConsoleUser) SendToUser(s, s.users->ConsoleUser->OnlineUser, 751, ping);
  Reply(s, s.settings.report_host + "にpingしています");
}

// The requester's nick, the channel and the sending tick travel inside the ping, so nothing about
// it is recorded here. Other servers get it as link command 10120, with our handle in front.
void PingAll(Server& s) {
  const std::string channel = s.current.channel, nick = s.current.user->Nick;
  const std::string tick = std::to_string(s.NowTick);
  PingOurselves(s, nick + " pingall " + channel + " " + tick);
  ForEachLoggedIn(s, [&](TServer& server) {
    // For a server behind another, SendToServer wraps the command for its parent, so the whole
    // network is reached and not just the direct links.
    SendToServer(s, server,
                 10120, std::to_string(s.settings.server_handle) + " " + tick + " pingall " + nick + " " + channel);
    Reply(s, server.Host + "にpingしています");
  });
}

// Expects `mask` in lower case already and lowers only the subject. A malformed mask makes
// MatchesMask throw; it then counts as no match, so the other masks of the line are still tried.
bool Matches(const std::string& mask, const std::string& subject) {
  try {
    return MatchesMask(mask, LowerCase(subject));
  } catch (const TMaskError&) {
    return false;
  }
}

// Unlike PingAll, this sends the ping to the console user of each matching server and not to the
// server itself. The masks are taken one by one, so a server that fits two of them is pinged
// twice.
void Ping(Server& s, const std::vector<std::string>& masks) {
  const std::string ping = s.current.user->Nick + " pingall " + s.current.channel + " " + std::to_string(s.NowTick);
  for (const std::string& raw : masks) {
    const std::string mask = LowerCase(raw);
    if (Matches(mask, s.settings.report_host) || Matches(mask, s.settings.alias)) PingOurselves(s, ping);
    ForEachLoggedIn(s, [&](const TServer& server) {
      if (!Matches(mask, server.Host) && !Matches(mask, server.Alias)) return;
      // Without its console user online the server has nobody to answer, so it is passed over with
      // no line in the channel.
      TOnlineUser* console = s.users->OnlineUsers.Find(server.ConsoleNick);
      if (!console) return;
      SendToUser(s, console, 751, ping);
      Reply(s, server.Host + "にpingしています");
    });
  }
}

struct HelpLine {
  std::string_view text;
  uint8_t level;
};

// The level here only decides whether Help shows the line and grants nothing. The check itself is
// made elsewhere, for "list" in RunServerSubcommand, and the two have to be changed together.
constexpr HelpLine kHelp[] = {
    {">server connect <server>[:<port>] \t- サーバーをリンク", kLevelAdmin},
    {">server console \t\t\t- 制御端末ユーザーの名前を取得", kLevelModerator},
    {">server disconnect <server> \t- サーバーを切断", kLevelAdmin},
    {">server lag \t\t\t- リンクサーバーの遅延を表示", kLevelModerator},
    {">server links \t\t\t- リンクサーバーを一覧", kLevelModerator},
    {">server list \t\t\t- サーバーの一覧を表示", kLevelElite},
    {">server ping <server> [<server2> ...] \t- サーバーにping", kLevelModerator},
    {">server pingall \t\t\t- すべてのリンクサーバーにping", kLevelModerator},
    {">server remove <server> \t\t- 一覧からサーバーを削除", kLevelElite},
    {">server stats \t\t\t- サーバーの統計を表示", kLevelModerator},
    {">server version \t\t\t- サーバーバージョンの取得", kLevelModerator},
};

void Help(Server& s) {
  if (!IsConsole(s)) Reply(s, std::string(kVersionLine) + " help.");
  Reply(s, "利用できるサブコマンドの一覧 :");
  for (const HelpLine& line : kHelp)
    if (s.current.user->Level >= line.level) Reply(s, std::string(line.text));
  Reply(s, ".");
}

}  // namespace

// Takes the text after the command word. For "Connect host:7777" the word becomes "connect",
// `rest` is "host:7777" and `m` is 2. `rest` is cut from the original text and not rebuilt from
// `args`, so its letter case and quotes reach the numbered command unchanged.
void RunServerSubcommand(Server& s, std::string_view text) {
  if (!s.current.user) return;
  // Set before the level check, because the refusal is already a reply to this query.
  s.current.query = kQueryChannel;
  const TOnlineUser& u = *s.current.user;
  if (u.Level < kLevelModerator) return ReplyAccessDenied(s);
  std::vector<std::string> args = SplitArgs(text);
  // A bare command with no sub-command ends up in Help.
  const std::string word = args.empty() ? std::string("help") : LowerCase(args[0]);
  const std::string rest = std::string(TrimView(SkipArgs(text, 1)));
  // The count includes the sub-command itself, so `m >= 2` below means at least one argument.
  const size_t m = args.size();
  s.current.cmd.cmd = rest;
  if (word == "version") return Version(s);
  if (word == "alias") return Run(s, 8119, rest);
  if (word == "lag") return Lag(s);
  if (word == "list") {
    // The moderator check above covers every word; this one needs a higher level on top of it.
    if (u.Level < kLevelElite) return ReplyAccessDenied(s);
    return List(s);
  }
  if (word == "connect" || word == "link")
    return m >= 2 ? Run(s, 10100, rest) : Reply(s, "書式: >server connect <server>[:<port>]");
  if (word == "remove" || word == "kill") return m >= 2 ? Run(s, 10111, rest) : Reply(s, "書式: >server remove <server>");
  if (word == "disconnect" || word == "delink")
    return m >= 2 ? Run(s, 10101, rest) : Reply(s, "書式: >server disconnect <server>");
  if (word == "links") return Run(s, 10112, rest);
  if (word == "console") return Run(s, 8109, rest);
  // Like "alias", this word is accepted but has no line in kHelp.
  if (word == "reconnectors") {
    Reply(s, "db_reconnect:");
    for (const std::string& address : s.users->RefusedAddresses) Reply(s, "  " + address);
    return Reply(s, ".");
  }
  if (word == "stats") return Stats(s);
  if (word == "pingall") return PingAll(s);
  if (word == "ping") {
    if (m < 2) return Reply(s, "書式: >server ping <server> [<server2> ...]");
    return Ping(s, std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (word == "help") return Help(s);
  Reply(s, "\"" + word + "\"は不明なコマンドです。\">server help\"でコマンド一覧が見れます。");
}

}  // namespace velkor
