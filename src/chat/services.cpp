/*
 * Turns lines of text, sent to a service nickname or typed after ">admin", into ordinary server
 * commands. RunService and RunAdminCommand split off the first word, look it up in a constant
 * table and let Run rewrite `s.current` and pass it to ProcessCommand, so the work is done by the
 * handler of that command. The query value handed along tells handlers which way the command came.
 * Help texts and a few ">admin" sub-commands without a table row are answered here directly.
 */
#include "chat/services.h"

#include <string>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/link_port.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kVersionLine = "Velkor 2.3.0 (build 103 - 1 November 2002)";

// `word` must be written in lower case, because SplitWord lower-cases what the user typed and
// CodeOf compares exactly.
struct Word {
  std::string_view word;
  int code;
};

// OperServ's words. setvar and userlist name the variables (810) and the user list (831).
constexpr Word kOperServWords[] = {
    {"links", 10112},     {"block", 8105},     {"blocklist", 8107}, {"unblock", 8106},   {"stats", 10115},
    {"nuke", 611},        {"register", 10200}, {"chanlevel", 823},  {"chanlimit", 826},  {"kick", 829},
    {"config", 810},      {"reconfig", 800},   {"cban", 422},       {"cunban", 423},     {"cbanlist", 420},
    {"cbanclear", 424},   {"clearchan", 820},  {"cloak", 652},      {"op", 10204},       {"deop", 10205},
    {"redirect", 821},    {"cycle", 822},      {"whowas", 10121},   {"restart", 8104},   {"setvar", 810},
    {"userlist", 831},    {"connect", 10100},  {"disconnect", 10101}, {"killserver", 10110},
    {"removeserver", 10111}, {"usermode", 10203}, {"um", 10203},    {"muzzle", 622},     {"unmuzzle", 623},
};

// ChanServ's words. muzzle and unmuzzle carry "<channel> <user>"; they muzzle the user on
// the server (622, 623), the channel dropped.
constexpr Word kChanServWords[] = {
    {"ban", 422},      {"unban", 423},    {"banclear", 424}, {"banlist", 420},  {"clear", 820},
    {"kick", 829},     {"topic", 410},    {"limit", 826},    {"drop", 10207},   {"op", 10204},
    {"deop", 10205},   {"wallop", 10208}, {"invite", 10210}, {"mode", 10209},   {"muzzle", 622},
    {"unmuzzle", 623}, {"unvoice", 10212}, {"voice", 10211}, {"level", 823},
};

constexpr std::string_view kRule = "--------------------------------";

// Printed as it stands and not derived from kOperServWords, so a new word needs a line here as
// well to show up. Some words, such as "links" and "config", have none. "help" is the reverse
// case: it has a line but no table row, since RunService answers it before the lookup.
constexpr std::string_view kOperServHelp[] = {
    "connect <server>[:port] - サーバーに接続",
    "block <expression> [<expression2> ...] - ファイルをブロック",
    "blocklist - ブロックファイルを一覧",
    "chanlevel <channel> <level> - チャンネルの最低入室レベルを設定",
    "chanlimit <channel> <limit> - チャンネルの定員を設定",
    "clearchan <channel> - すべてのユーザーをチャンネルから追放",
    "cloak - 一般ユーザーに自分を表示/非表示",
    "cycle <nick> <host> - メタサーバー <host> に再接続するようにクライアントに要求",
    "deop <channel> <user> [<user2> ...] - チャンネルオペレーターからはずす",
    "disconnect <server> - サーバーから切断",
    "help - このヘルプメッセージを表示",
    "kick <nick> - ユーザーを追放",
    "killserver <server> - サーバーを切断",
    "muzzle <user> [reason] - ユーザーを発言禁止",
    "nuke <nick> - ユーザーを追放してその名前でのログインを禁止",
    "op <channel> <user> [<user2> ...] - チャンネルオペレーターを任命",
    "redirect <nick> <host> <port> - サーバー<host>:<port>へ接続するようにクライアントに要求",
    "removeserver <server> - サーバーを一覧から削除",
    "restart - サーバーを再起動",
    "setvar [<variable=value>] - サーバー変数を変更",
    "stats - サーバー統計を表示",
    "unblock <expression> [<expression2> ...] - 特定のファイルブロックを解除",
    "unmuzzle <user> [reason] - ユーザーの発言禁止を解除",
    "userlist - すべてのユーザーを一覧",
    "usermode [+|-mode1 ...] - モード設定(\"usermode help\"でモード一覧)",
    "whowas <nick> - 現在ログアウト済みのクライアントの情報を表示",
};

// Every word of kChanServWords has a line here, and "help" is added; keep the two in step.
constexpr std::string_view kChanServHelp[] = {
    "ban <channel> <user> - チャンネルのユーザーを入室禁止",
    "banclear <channel> - チャンネルの入室禁止をすべて解除",
    "banlist <channel> - チャンネルの入室禁止者を一覧",
    "clear <channel> - チャンネルの入室者をすべて追放",
    "deop <channel> [user [user ...]] - チャンネルオペレーターからはずす",
    "drop <channel> - チャンネルを削除",
    "help - このヘルプメッセージを表示",
    "invite <channel> <user> - ユーザーをチャンネルに招待",
    "kick <channel> <user> [reason] - ユーザーをチャンネルから追放",
    "level <channel> [level] - 入室に必要な最低ユーザーレベルを表示/設定",
    "limit <channel> [number] - チャンネルの定員を設定",
    "mode <channel> [mode [mode ...]] - チャンネルモードを表示/設定",
    "muzzle <channel> <user> - ユーザーを発言禁止にする",
    "op <channel> [user [user ...] - チャンネルオペレーターを表示/設定",
    "topic <channel> [topic] - チャンネルトピックの表示/設定",
    "unban <channel> <user> - 入室禁止を解除",
    "unmuzzle <channel> <user> - 発言禁止を解除",
    "unvoice <channel> [user [user ...]] - 発言権を取り消す",
    "voice <channel> [user [user ...]] - 発言権を与える",
    "wallop <channel> <text> - すべてのチャンネルオペレーターにメッセージを送る",
};

// The array size is deduced, so one function serves both word tables. Zero means that the word is
// unknown, so no row may use 0 as its code.
template <size_t N>
int CodeOf(const Word (&words)[N], std::string_view word) {
  for (const Word& w : words)
    if (w.word == word) return w.code;
  return 0;
}

// The first word of `text` (lower-cased) and what follows it.
std::pair<std::string, std::string> SplitWord(std::string_view text) {
  // Only the first word changes case: "KICK Bob spam" gives "kick" and "Bob spam". The rest is
  // returned as a string of its own because Run overwrites `s.current.cmd.cmd`, the text a service
  // request was cut from.
  std::vector<std::string> fields = SplitArgs(text);
  if (fields.empty()) return {"", ""};
  return {LowerCase(fields[0]), std::string(TrimView(SkipArgs(text, 1)))};
}

// Runs `code` with `payload` from the current sender's connection with the query given.
void Run(Server& s, int code, std::string payload, uint8_t query) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  // The current command is replaced and not put back afterwards, so a caller must take what it
  // needs from the original before this point. Both callers return right after Run.
  s.current.cmd.id = code;
  s.current.cmd.cmd = std::move(payload);
  ProcessCommand(s, c, query);
}

// What a service says, prefixed with its name.
void Say(Server& s, const std::string& service, std::string_view text) {
  // Uses the private message code with the service's name where the sender's nick stands, so a
  // client reads it as a message from that nickname.
  ReplyToSender(s, 205, service + " " + std::string(text));
}

// The heading, a rule, the lines in table order and a closing rule, each sent as a separate
// message.
template <size_t N>
void Help(Server& s, const std::string& service, const std::string_view (&lines)[N]) {
  Say(s, service, service + "のコマンドリスト :");
  Say(s, service, kRule);
  for (std::string_view line : lines) Say(s, service, line);
  Say(s, service, kRule);
}

// ---------------------------------------------------------------- >admin

struct AdminLine {
  std::string_view synopsis;
  // Tabs put between the synopsis and the dash; short synopses get more of them so that the
  // descriptions line up.
  int tabs;
  std::string_view description;
  uint8_t level;
  // When set, the line is shown at exactly kLevelAdmin and `level` is not looked at; otherwise
  // `level` is the lowest level that sees the line.
  bool admin_only = false;
};

// "set" has two lines: a user at kLevelElite sees the form with a value, one at exactly
// kLevelAdmin sees the form that reads a variable. These levels decide only what help shows; the
// checks on running a sub-command are in kAdminCommands and RunAdminCommand.
constexpr AdminLine kAdminHelp[] = {
    {">admin announce <message>", 1, "すべてのユーザーにアナウンス", kLevelAdmin},
    {">admin ban <user!ip> [reason]", 1, "ユーザーをログイン禁止", kLevelModerator},
    {">admin banlist", 3, "ログイン禁止者の一覧", kLevelModerator},
    {">admin cloak [1|0]", 2, "クローク", kLevelModerator},
    {">admin cycle <metaserver>", 1,
     "メタサーバーにすべてのユーザーをリダイレクト (ほとんどのクライアントでサポートされていません)", kLevelElite},
    {">admin friends add|remove|list [user]", 1, "友人を追加/削除/一覧", kLevelAdmin},
    {">admin ip <user>", 3, "ユーザーのIPを取得", kLevelModerator},
    {">admin kill <jerk> [reason]", 2, "ユーザーを切断", kLevelModerator},
    {">admin level <user> <level>", 1, "ユーザーレベルの変更", kLevelModerator},
    {">admin muzzle <user> [reason]", 1, "ユーザーを発言禁止", kLevelModerator},
    {">admin nuke <user> [reason]", 1, "ユーザーのアカウントを削除", kLevelModerator},
    {">admin redirect <server> <port>", 1,
     "他のサーバーにすべてのユーザーをリダイレクト (ほとんどのクライアントでサポートされていません)", kLevelElite},
    {">admin register <name> [<password> <email> <level>]", 1, "ユーザーの新規登録", kLevelModerator},
    {">admin reglist", 3, "登録済みユーザーの一覧を表示", kLevelAdmin},
    {">admin set <variable> [value]", 1, "サーバー変数の変更", kLevelElite},
    {">admin set <variable>", 2, "サーバー変数を取得", kLevelAdmin, true},
    {">admin software", 3, "クライアント情報の統計を表示", kLevelModerator},
    {">admin unban <user!ip>", 2, "ユーザーのログイン禁止を解除", kLevelModerator},
    {">admin unmuzzle <user> [reason]", 1, "ユーザーの発言禁止を解除", kLevelModerator},
    {">admin wallop <message>", 2, "すべてのmods+にメッセージを送る", kLevelModerator},
};

// A sub-command that runs a command: the fields it needs (the sub-command counted) and
// the usage line when they are missing.
struct AdminCommand {
  std::string_view word;
  int code;
  // The sub-command counts as one, so 2 asks for one argument and 0 asks for nothing. A row with 0
  // can leave `usage` empty, because the field count is at least 1 and the usage line is not
  // reached.
  size_t fields;
  std::string_view usage;
  // The default repeats the level RunAdminCommand already demands of everyone, so it matters only
  // in rows that ask for more, such as "friends".
  uint8_t level = kLevelModerator;
};

// Searched before the sub-commands that RunAdminCommand handles itself, so a row added here under
// one of their names would take its place.
constexpr AdminCommand kAdminCommands[] = {
    {"register", 10200, 2, "書式: >admin register <user> [<password> [<email> [<level>]]]"},
    {"wallop", 627, 0, {}},
    {"announce", 628, 0, {}},
    {"ban", 612, 2, "書式: >admin ban <user!ip> [reason]"},
    {"unban", 614, 2, "書式: >admin unban <user!ip>"},
    {"kill", 610, 2, "書式: >admin kill <jerk> [reason]"},
    {"nuke", 611, 2, "書式: >admin nuke <user> [reason]"},
    {"level", 606, 3, "書式: >admin level <user> <level>"},
    {"muzzle", 622, 2, "書式: >admin muzzle <user> [reason]"},
    {"unmuzzle", 623, 2, "書式: >admin unmuzzle <user> [reason]"},
    {"cloak", 652, 0, {}},
    {"banlist", 615, 0, {}},
    {"software", 10118, 0, {}},
    {"set", 810, 0, {}},
    {"friends", 8115, 2, "書式: >admin friends add|remove|list [user]", kLevelAdmin},
};

// For ordinary output. Usage errors call ReplyError with true instead.
void Reply(Server& s, const std::string& text) { ReplyError(s, text, false); }

void AdminHelp(Server& s, const TOnlineUser& u) {
  // ConsoleUser is tested for null first; otherwise a user without a local connection would equal
  // a missing console user and lose the version line.
  if (!(s.users->ConsoleUser && u.Local == s.users->ConsoleUser)) Reply(s, std::string(kVersionLine) + " help.");
  Reply(s, "利用できるサブコマンドの一覧 :");
  for (const AdminLine& line : kAdminHelp) {
    const bool shown = line.admin_only ? u.Level == kLevelAdmin : u.Level >= line.level;
    if (!shown) continue;
    Reply(s, std::string(line.synopsis) + " " + std::string(static_cast<size_t>(line.tabs), '\t') + "- " +
                 std::string(line.description));
  }
  // A single "." marks the end of the list, as it does in RegList.
  Reply(s, ".");
}

void RegList(Server& s) {
  s.users->RegisteredUsers.ForEach([&s](const TRegisteredUser& account) {
    std::string line = account.nick + "          \t" + LevelName(static_cast<uint8_t>(account.level), s.settings.levels);
    // Accounts whose nick is online now also get the name of the server they are on.
    if (const TOnlineUser* u = s.users->OnlineUsers.Find(account.nick)) line += "    \t\t" + ServerNameOf(s, u->Server);
    Reply(s, line);
  });
  Reply(s, ".");
}

void Debug(Server& s) {
  const UsersState& u = *s.users;
  // All values are read into the array before the first reply goes out, so sending the lines
  // cannot alter the numbers shown. `bans.count` is a hook that may be unset, and 0 is shown then.
  const std::pair<const char*, uint64_t> items[] = {
      {"db_online items = ", u.OnlineUsers.Count()},
      {"db_local.count = ", u.LocalUsers.size()},
      {"db_local.capacity = ", u.LocalUsers.capacity()},
      {"db_servers.count = ", static_cast<uint64_t>(LinkCount(s))},
      {"db_registered items = ", u.RegisteredUsers.Count()},
      {"db_bans.count = ", u.bans.count ? u.bans.count(s) : 0},
      {"cmd_list.count = ", s.FromWindowQueue.Count()},
      {"sync_reply_list.count = ", s.ToWindowQueue.Count()},
      {"mx_users = ", s.totals.users.winmx_users},
      {"quota_mx = ", static_cast<uint64_t>(s.settings.blocked.quota_mx)},
  };
  for (const auto& [text, value] : items) Reply(s, text + std::to_string(value));
  Reply(s, ":-b");
}

// 821 or 822 with `payload` to every local user but the operator's console user.
void SendToEveryLocalUser(Server& s, int code, const std::string& payload) {
  // Connections that have not finished logging in are passed over. The console user is recognised
  // by its level, not by comparing with ConsoleUser.
  for (TLocalUser* c : s.users->LocalUsers)
    if (c->IsLoggedIn() && c->UserLevel() != kLevelConsole) c->SendCmd(static_cast<uint32_t>(code), payload);
}

}  // namespace

bool IsServiceName(std::string_view nick) {
  return SameText(nick, "operserv") || SameText(nick, "nickserv") || SameText(nick, "chanserv");
}

void RunService(Server& s, std::string_view service, std::string_view text) {
  if (!s.current.user || !s.current.connection) return;
  const std::string lower = LowerCase(service);
  if (lower == "nickserv") return;  // accepted, never answered
  // Any name other than NickServ and OperServ is handled as ChanServ, so a caller should ask
  // IsServiceName first, as the private message handler does.
  const bool oper = lower == "operserv";
  const std::string name = oper ? "OperServ" : "ChanServ";
  const uint8_t query = oper ? kQueryOperServ : kQueryChanServ;
  // The level is tested before the text is looked at, so below Moderator even "help" is refused.
  // ChanServ has no such test at this point.
  if (oper && s.current.user->Level < kLevelModerator) {
    Say(s, name, s.Msg(msg::ACCESS_DENIED));
    return;
  }
  auto [word, rest] = SplitWord(text);
  // An empty request is the same as asking for help.
  if (word.empty()) word = "help";
  if (word == "help") {
    if (oper) {
      Help(s, name, kOperServHelp);
    } else {
      Help(s, name, kChanServHelp);
    }
    return;
  }
  int code = oper ? CodeOf(kOperServWords, word) : CodeOf(kChanServWords, word);
  if (code == 0) {
    Say(s, name, s.messages.Msg1(msg::INVALID_COMMAND, word));
    return;
  }
  // For "muzzle #room bob spam" the rest "#room bob spam" becomes "bob spam" and runs as 622.
  // OperServ's muzzle already starts with the user, so it is left as typed.
  if (!oper && (code == 622 || code == 623)) {
    // "<channel> <user> ...": the user is muzzled on the server, the channel has no part.
    rest = std::string(TrimView(SkipArgs(rest, 1)));
  }
  Run(s, code, rest, query);
}

void RunAdminCommand(Server& s, std::string_view text) {
  if (!s.current.user) return;
  // Set before the first possible answer, so that ThroughService holds for the refusals and lists
  // sent from here too, not just for commands started by Run.
  s.current.query = kQueryChannel;
  const TOnlineUser& u = *s.current.user;
  if (u.Level < kLevelModerator) {
    ReplyAccessDenied(s);
    return;
  }
  auto [word, rest] = SplitWord(text);
  if (word.empty()) word = "help";
  // Counts the sub-command itself to match AdminCommand::fields: "level bob" has 2 fields where 3
  // are needed, so the usage line is the answer.
  const size_t fields = 1 + SplitArgs(rest).size();
  for (const AdminCommand& c : kAdminCommands) {
    if (c.word != word) continue;
    // The level comes before the field count, so a user who may not run the sub-command gets the
    // refusal and not its usage line.
    if (u.Level < c.level) return ReplyAccessDenied(s);
    if (fields < c.fields) return ReplyError(s, std::string(c.usage), true);
    Run(s, c.code, rest, kQueryChannel);
    return;
  }
  // From here on come the sub-commands answered without starting another command. They check their
  // own arguments and, where Moderator is not enough, their own level.
  const std::vector<std::string> args = SplitArgs(rest);
  if (word == "reglist" || word == "rl") {
    if (u.Level < kLevelAdmin) return ReplyAccessDenied(s);
    RegList(s);
  } else if (word == "ip") {
    if (args.empty()) return ReplyError(s, "書式: >admin ip <user>", true);
    if (const TOnlineUser* target = s.users->OnlineUsers.Find(args[0])) {
      Reply(s, target->Nick + "のIPは " + AddressText(target->IP) + " です。");
    } else {
      ReplyUserOffline(s, args[0]);
    }
  } else if (word == "redirect") {
    if (u.Level < kLevelElite) return ReplyAccessDenied(s);
    if (args.size() < 2) return ReplyError(s, "書式: >admin redirect <server> <port>", true);
    // Only the first two arguments travel; anything typed after the port is dropped.
    SendToEveryLocalUser(s, 821, args[0] + " " + args[1]);
  } else if (word == "cycle") {
    if (u.Level < kLevelElite) return ReplyAccessDenied(s);
    if (args.empty()) return ReplyError(s, "書式: >admin cycle <metaserver>", true);
    SendToEveryLocalUser(s, 822, args[0]);
  } else if (word == "debug") {
    // Neither "debug" nor the short form "rl" has a line in kAdminHelp.
    Debug(s);
  } else if (word == "help") {
    AdminHelp(s, u);
  } else {
    ReplyError(s, "\"" + word + "\"は不明なコマンドです。\">admin help\"でコマンド一覧が見れます。", true);
  }
}

}  // namespace velkor
