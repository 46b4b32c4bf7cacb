// The extended operator commands: user modes, registration by command, file blocks, the
// muzzle toggle, server lists, transfer counters, the operator's friends list, ghosts, server
// and client statistics, a user's server and whowas.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/command_rows.h"
#include "admin/moderation.h"
#include "chat/chat.h"
#include "config/message_ids.h"
#include "core/address.h"
#include "core/text.h"
#include "core/time_text.h"
#include "net/link_port.h"
#include "server/server.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor {

namespace {

// A single range test covers the service queries, so it holds as long as the enumerators from
// kQueryOperServ to kQueryChannel stay contiguous and nothing but a service query is placed
// between them.
bool ThroughService(const Server& s) { return s.current.query >= kQueryOperServ && s.current.query <= kQueryChannel; }

// Dereferences the current user without a test, so a handler that calls this must run with
// s.current.user set.
TOnlineUser& Requester(Server& s) { return *s.current.user; }

void Reply(Server& s, const std::string& text) { ReplyError(s, text, false); }

void ListedCount(Server& s, size_t n) { Reply(s, s.messages.Msg1(msg::ITEMSLISTED, static_cast<int64_t>(n))); }

// Keeps a name with blanks in one field of a blank-separated reply: My Client becomes "My Client"
// in quotes, while a name without a blank, or an empty one, is returned as it is.
std::string QuotedIfBlank(const std::string& text) {
  return text.find(' ') != std::string::npos ? "\"" + text + "\"" : text;
}

// ---------------------------------------------------------------- user modes

struct Mode {
  std::string_view word;
  // The flag has the opposite sense to the word: a set bit hides the messages, a clear bit shows
  // them. That is why "+" clears it and "-" sets it in Handler_UserMode.
  uint32_t flag;
  int pad;   // the help line pads the word with blanks to this width
  int tabs;  // then this many tabs
  std::string_view help;
};

// In the order of the help and of the plain listing; the first two are every user's.
constexpr Mode kModes[] = {
    {"ERROR", kUserNoErrors, 9, 1, "エラーメッセージを表示/非表示"},
    {"ANNOUNCE", kUserNoAnnouncements, 9, 1, "アナウンスを表示/非表示"},
    {"BAN", kUserNoBanNotices, 8, 2, "Ban/Ban解除の告知を表示/非表示"},
    {"CHANGE", kUserNoChangeNotices, 8, 1, "ユーザー情報の変更メッセージを表示/非表示"},
    {"KILL", kUserNoKillNotices, 8, 2, "切断/アカウント削除の告知を表示/非表示"},
    {"LEVEL", kUserNoLevelNotices, 8, 2, "ユーザーのレベル変更告知を表示/非表示"},
    {"SERVER", kUserNoServerNotices, 8, 1, "サーバーリンクの告知を表示/非表示"},
    {"MUZZLE", kUserNoMuzzleNotices, 8, 1, "発言禁止/禁止解除の告知を表示/非表示"},
    {"PORT", kUserNoPortNotices, 8, 2, "データポート変更の告知を表示/非表示"},
    {"WALLOP", kUserNoWallops, 8, 1, "wallopメッセージを表示/非表示"},
    {"CLOAK", kUserNoCloakNotices, 8, 1, "クローク/解除の告知を表示/非表示"},
    {"FLOOD", kUserNoFloodNotices, 8, 1, "flooderの告知を表示/非表示"},
    {"MSG", kUserNoMessages, 8, 2, "他のユーザーからあなたに送られるIMを表示/非表示"},
    {"WHOIS", kUserNoWhoisNotices, 8, 1, "情報をみられたときの告知を表示/非表示"},
    {"BROWSE", kUserNoBrowseNotices, 8, 1, "参照されたときの告知を表示/非表示"},
    {"MOTD", kUserNoMotd, 8, 1, "MOTDを表示/非表示(登録済みユーザーにのみ有効)"},
    {"FRIEND", kUserNoFriendNotices, 8, 1, "友人リストの変更告知を表示/非表示"},
    {"CHANNEL", kUserNoChannelNotices, 8, 1,
     "チャンネルへの入室禁止、追放、削除、オペレーター追加/削除...などのメッセージを表示/非表示"},
    {"REGISTER", kUserNoRegisterNotices, 9, 1, "サーバーへの新規登録の告知を表示/非表示"},
    {"VAR", kUserNoVarNotices, 8, 2, "サーバー変数の変更を表示/非表示"},
    {"PING", kUserNoPingNotices, 8, 2, "サーバーping/pongの表示/非表示"},
};
// Counts the leading rows of kModes open to users below moderator. The listing, the help and the
// permission test depend on it, so a new row inserted among the first two would shift what those
// users may change.
constexpr size_t kEveryUsersModes = 2;
// This mask and the next are exact complements: NONE sets bits 2, 3 and 5 to 23 with an OR, and
// ALL clears the same bits with an AND. Bits 0, 1, 4 and 24 to 31 are left alone by both, so a new
// mode flag must lie inside this mask to be reached by either word.
constexpr uint32_t kEveryModeBit = 0xFFFFEC;   // NONE sets these
constexpr uint32_t kNotModeBits = 0xFF000013;  // ALL keeps these

// Matches the exact upper-case word and returns null for an unknown one. The result points into
// kModes itself, so a caller may compare it with the address of a row to learn its position.
const Mode* FindMode(std::string_view word) {
  for (const Mode& m : kModes)
    if (m.word == word) return &m;
  return nullptr;
}

// The one-line listing of a service: each mode the requester may use with "+" (shown) or
// "-" (hidden), spaced exactly as the original lists them.
std::string ServiceModeLine(const TOnlineUser& u) {
  // A set flag hides the messages, so it gives "-" here.
  auto sign = [&u](uint32_t flag) { return (u.UserFlags & flag) ? "-" : "+"; };
  std::string line = std::string(sign(kUserNoErrors)) + "ERROR " + sign(kUserNoAnnouncements) + "ANNOUNCE";
  if (u.Level < kLevelModerator) return line;
  line += std::string(" ") + sign(kUserNoBanNotices) + "BAN ";
  // The blanks are part of the output. "VAR" has none, so the line ends like "+VAR+PING " with the
  // two items joined.
  constexpr std::string_view kRest[] = {"CHANGE ", "KILL ",  "LEVEL ",   "SERVER ",  "MUZZLE ", "PORT ",
                                        "WALLOP ", "CLOAK ", "FLOOD ",   "MSG ",     "WHOIS ",  "BROWSE ",
                                        "MOTD ",   "FRIEND ", "CHANNEL ", "REGISTER ", "VAR",    "PING "};
  for (std::string_view item : kRest) {
    // The trailing blank has to go before the lookup, since FindMode compares whole words.
    const std::string word(TrimView(item));
    // The lookup result is used without a null test, so each word in kRest must also be a row of
    // kModes. Renaming a mode means changing both tables.
    line += sign(FindMode(word)->flag);
    line += item;
  }
  return line;
}

void ModeHelp(Server& s, const TOnlineUser& u) {
  Reply(s, "ユーザーモードのヘルプ - 利用できるモードの一覧 :");
  const size_t shown = u.Level >= kLevelModerator ? std::size(kModes) : kEveryUsersModes;
  for (size_t i = 0; i < shown; ++i) {
    const Mode& m = kModes[i];
    std::string line(m.word);
    // Taking the larger of the two widths pads a short word and never cuts a long one. BAN with a
    // pad of 8 gets five blanks, and then its two tabs follow.
    line.resize(std::max<size_t>(line.size(), static_cast<size_t>(m.pad)), ' ');
    line += std::string(static_cast<size_t>(m.tabs), '\t') + " - " + std::string(m.help);
    Reply(s, line);
  }
  if (u.Level < kLevelModerator) Reply(s, "その他のモードはmods+のみ利用できます。");
  Reply(s, ".");
}

// ---------------------------------------------------------------- friends

bool FriendsAdd(Server& s, const std::string& nick) {
  // An empty or already listed nick leaves the list as it was and gives false, which lets
  // Handler_Friends announce real additions only.
  if (nick.empty() || s.users->FriendsList.Contains(nick, true)) return false;
  s.users->FriendsList.Push(nick);
  return true;
}

}  // namespace

// 10203
void Handler_UserMode(Server& s) {
  TOnlineUser& u = Requester(s);
  // The whole payload is upper-cased before it is split, so "+msg" and "+MSG" are the same to
  // FindMode and to the word tests below.
  std::vector<std::string> words = SplitArgs(UpperCase(s.current.cmd.cmd));
  const bool staff = u.Level >= kLevelModerator;
  if (words.empty()) {
    // A service gets the signed listing with both shown and hidden modes. Another requester gets a
    // 10203 reply with the words of the visible modes alone, which is empty when all the modes it
    // may list are hidden.
    if (ThroughService(s)) {
      Reply(s, ServiceModeLine(u));
      return;
    }
    std::string shown;
    const size_t count = staff ? std::size(kModes) : kEveryUsersModes;
    for (size_t i = 0; i < count; ++i) {
      if (u.UserFlags & kModes[i].flag) continue;
      if (!shown.empty()) shown += ' ';
      shown += kModes[i].word;
    }
    ReplyToSender(s, 10203, shown);
    return;
  }
  // HELP counts only as the sole word. In "HELP +BAN" it matches no branch of the loop below and
  // is passed over, while +BAN is still applied.
  if (words.size() == 1 && words[0] == "HELP") {
    ModeHelp(s, u);
    return;
  }
  const uint32_t before = u.UserFlags;
  // Words take effect from left to right, so their order matters: "NONE +MSG" hides the modes and
  // then shows MSG again, whereas "+MSG NONE" ends with MSG hidden too.
  for (const std::string& w : words) {
    if (w == "NONE") {
      u.UserFlags |= kEveryModeBit;
    } else if (w == "ALL") {
      u.UserFlags &= kNotModeBits;
    } else if (w.size() > 1 && (w[0] == '+' || w[0] == '-')) {
      const Mode* m = FindMode(std::string_view(w).substr(1));
      // Unknown modes are skipped without a reply. The pointer comparison turns the row's position
      // into a permission: below moderator, a row after the second is skipped as well, and the
      // remaining words are still handled.
      if (!m || (!staff && m > &kModes[kEveryUsersModes - 1])) continue;
      if (w[0] == '+') {
        u.UserFlags &= ~m->flag;
      } else {
        u.UserFlags |= m->flag;
      }
    }
  }
  // Compares the final flags with those at the start, so a request that repeats the present state,
  // or undoes itself, is not sent to the linked servers.
  if (u.UserFlags != before) ForwardCommand(s);
}

// 10200
void Handler_RegisterUser(Server& s) {
  // Handles two forms. A lone nick registers a user who is online now, with the level held in the
  // online record; with more arguments an account is built from the nick, the password in the
  // second and the level in the fourth. Each refusal returns before the staff notice and the
  // forwarding, so linked servers see successful registrations only.
  if (!CheckArgCount(s, 1)) return;
  const std::vector<std::string> args = s.current.args;
  const std::string nick = args[0], requester = Requester(s).Nick;
  if (args.size() == 1) {
    // The online lookup comes before the account lookup, so a nick that has an account but is
    // offline is answered as offline, not as already registered.
    TOnlineUser* u = s.users->OnlineUsers.Find(nick);
    if (!u) return ReplyUserOffline(s, nick);
    // An existing account is reported with its stored level and left unchanged;
    // SaveRegisteredFromOnline is reached only for a nick without one.
    if (const TRegisteredUser* account = s.users->RegisteredUsers.Find(nick)) {
      return ReplyError(s,
                        s.messages.Msg5(msg::ALREADYREGISTERED,
                                        LevelName(static_cast<uint8_t>(account->level), s.settings.levels), nick),
                        true);
    }
    SaveRegisteredFromOnline(s, *u);
    NotifyStaff(s, 404, kStaffRegister,
                s.messages.Msg5(msg::REGOK2, requester, u->Nick, LevelName(u->Level, s.settings.levels)), true);
    ForwardCommand(s);
    return;
  }
  // The e-mail address (field 3) is not stored.
  const std::string levelText = args.size() > 3 ? args[3] : "1";
  // The text is tested first so that ParseLevel sees nothing but a recognised level, and the
  // sender gets its own text back in the refusal.
  if (!IsLevel(levelText, s.settings.levels))
    return ReplyError(s, s.messages.Msg1(msg::INVALIDLEVEL, levelText), true);
  const uint8_t level = ParseLevel(levelText, s.settings.levels);
  // The new level must lie from kLevelUser up to just below the requester's own. A moderator, for
  // example, cannot create another moderator this way.
  if (level < kLevelUser || level >= Requester(s).Level) return ReplyAccessDenied(s);
  if (!IsValidNick(nick, false, s.settings.levels)) return ReplyError(s, s.messages.Msg1(msg::INVALIDNICK2, nick), true);
  if (s.users->RegisteredUsers.Find(nick)) return ReplyError(s, s.messages.Msg1(msg::REGEXISTS, nick), true);
  TRegisteredUser account;
  account.nick = CleanFieldText(nick);
  // The account keeps the result of HashPassword, not the text that was sent.
  account.password = HashPassword(args[1]);
  account.level = level;
  account.last_seen = s.NowUnix;
  s.users->RegisteredUsers.Add(account);
  NotifyStaff(s, 404, kStaffRegister, s.messages.Msg5(msg::REGOK2, requester, nick, LevelName(level, s.settings.levels)),
              true);
  ForwardCommand(s);
}

// 8105, 8106, 8107
void Handler_BlockFile(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  std::vector<std::string> args = SplitArgs(s.current.cmd.cmd);
  // A lone argument of one character ends the command without a reply. The test stands before the
  // choice of code, so it applies to 8105, 8106 and 8107 alike.
  if (args.size() == 1 && args[0].size() < 2) return;
  BlockList& blocks = KeywordIndex(s).block_list();
  const int code = s.current.cmd.id;
  if (code == 8105) {
    blocks.AddBlockPattern(args);
    return;
  }
  if (code == 8106) {
    blocks.RemoveBlockPattern(args);
    return;
  }
  // The lines are held in a local vector, so the loop below goes on over the same entries even if
  // the block list changes while it yields.
  const std::vector<std::string> lines = blocks.ListBlockPatterns();
  const bool service = ThroughService(s);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Gives way at entries 10, 60, 110 and so on, so that a long listing does not hold up the
    // server's other work. A list of ten patterns or fewer never yields.
    if (i % 50 == 10) s.Yield();
    if (service) {
      Reply(s, "block:" + lines[i]);
    } else {
      ReplyToSender(s, 8107, lines[i]);
    }
  }
  if (service) {
    ListedCount(s, lines.size());
  } else {
    // An empty 8107 tells the client that the list has ended, and it is sent for an empty list as
    // well. A service gets the count instead.
    ReplyToSender(s, 8107, "");
  }
}

// 8108
void Handler_ToggleMuzzle(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  TOnlineUser* u = s.users->OnlineUsers.Find(s.current.args[0]);
  if (!u) return ReplyNoSuchUser(s);
  const bool muzzled = (u->UserFlags & kUserMuzzled) != 0;
  // The id is rewritten before the call because the muzzle handlers run on the same s.current. To
  // them the toggle looks like an ordinary 622 or 623 with the same arguments, and their own
  // checks and replies apply.
  s.current.cmd.id = muzzled ? 623 : 622;
  if (muzzled) {
    Handler_Unmuzzle(s);
  } else {
    Handler_Muzzle(s);
  }
}

// 8109
void Handler_ListServerOperators(Server& s) {
  const bool staff = Requester(s).Level >= kLevelModerator;
  const bool plain = s.current.query == kQueryClient;
  // A client gets name then operator with one blank between them; other requesters get the
  // operator first, then two blanks and a tab.
  auto line = [&](const std::string& name, const std::string& console) {
    Reply(s, plain ? name + " " + console : console + "  \t" + name);
  };
  // Starts at one because this server's own line comes before those of the links.
  size_t lines = 1;
  line(staff ? s.settings.report_host : s.settings.alias, ConsoleNick(s));
  if (LinkCount(s) > 0) {
    for (const LinkedServerReport& r : LinkedServerReports(s)) {
      // Moderators and above see host names. Others see the alias, or the host when a linked
      // server has reported no alias.
      line(staff || r.alias.empty() ? r.host : r.alias, r.operator_nick);
      ++lines;
    }
  }
  if (plain) {
    // The client's own payload is sent back under 8109 after the lines, as the end of its listing.
    // A requester without a direct connection gets no such end mark.
    if (s.current.connection) s.current.connection->SendCmd(8109, s.current.cmd.cmd);
  } else {
    ListedCount(s, lines);
  }
}

// 8119
void Handler_ListServers(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  Reply(s, s.settings.report_host + "  \t" + s.settings.alias);
  size_t lines = 1;
  if (LinkCount(s) > 0) {
    for (const LinkedServerReport& r : LinkedServerReports(s)) {
      Reply(s, r.host + "  \t" + r.alias);
      ++lines;
    }
  }
  ListedCount(s, lines);
}

// 8112
void Handler_SetTransferInfo(Server& s) {
  // The lambda indexes the arguments without a bounds test, so this check for four must stay ahead
  // of it.
  if (!CheckArgCount(s, 4)) return;
  TOnlineUser& u = Requester(s);
  // Text that is not a number gives the fallback: 0 for the two running counters, -1 for the
  // upload limit and the queue. "3 x 5 y" is stored as 3, 0, 5 and -1.
  auto number = [&s](size_t i, int64_t otherwise) { return ParseInt(s.current.args[i]).value_or(otherwise); };
  u.Downloads = static_cast<uint16_t>(number(0, 0));
  u.Uploads = static_cast<uint16_t>(number(1, 0));
  u.UploadLimit = static_cast<int16_t>(number(2, -1));
  u.UploadQueue = static_cast<int16_t>(number(3, -1));
  // The sync mark lives in the local part of a user, so a remote requester has its numbers stored
  // here without one.
  if (u.IsLocal() && u.Local) u.Local->Set(TLocalUser::kNeedsSync);
}

// 8113
void Handler_GetTransferInfo(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) return ReplyUserOffline(s, nick);
  // Gives the four numbers in the order in which 8112 takes them, after the nick as the online
  // record spells it rather than as it was typed.
  ReplyToSender(s, 8113,
                u->Nick + " " + std::to_string(u->Downloads) + " " + std::to_string(u->Uploads) + " " +
                    std::to_string(u->UploadLimit) + " " + std::to_string(u->UploadQueue));
}

// 8115
void Handler_Friends(Server& s) {
  if (!CheckLevel(s, "", kLevelAdmin) || !CheckArgCount(s, 1)) return;
  const std::string word = LowerCase(s.current.args[0]);
  // Takes everything after the first word, trimmed and in lower case, so names are stored in one
  // spelling and "add Bob" followed by "add BOB" leaves one entry.
  const std::string nick = LowerCase(TrimView(SkipArgs(s.current.cmd.cmd, 1)));
  const std::string requester = Requester(s).Nick;
  TStringQueue& friends = s.users->FriendsList;
  if (word == "add") {
    // Staff hear of a change only when the list really changed. Adding a listed or empty nick,
    // like removing one that Remove does not find, ends without a reply.
    if (FriendsAdd(s, nick))
      NotifyStaff(s, 404, kStaffFriend, s.messages.Msg5(msg::ADDFRIEND, requester, nick), true);
  } else if (word == "remove") {
    if (friends.Remove(nick, true))
      NotifyStaff(s, 404, kStaffFriend, s.messages.Msg5(msg::REMOVEFRIEND, requester, nick), true);
  } else if (word == "list") {
    // An empty list sends neither the heading nor the closing dot.
    if (friends.Empty()) return;
    Reply(s, "Friend:        \t\tTime online:");
    for (const std::string& f : friends) {
      std::string line = f;
      // A friend who is online gets the time since login, so a login at 1000 with the clock at
      // 1090 shows Duration(90). An offline friend is listed by name alone.
      if (const TOnlineUser* u = s.users->OnlineUsers.Find(f))
        line += "    \t\t" + Duration(static_cast<int64_t>(s.NowUnix) - static_cast<int64_t>(u->LoginTime));
      Reply(s, line);
    }
    Reply(s, ".");
  } else if (s.current.query == kQueryChannel) {
    ReplyError(s, "書式: >admin friends add|remove|list [user]", true);
  } else {
    ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  }
}

// 8120
void Handler_Ghost(Server& s) {
  TOnlineUser& requester = Requester(s);
  // With a nick the command removes that user's session; without one it lists the other sessions
  // at the requester's address.
  std::vector<std::string> args = SplitArgs(s.current.cmd.cmd);
  if (!args.empty()) {
    const std::string nick = args[0];
    TOnlineUser* u = s.users->OnlineUsers.Find(nick);
    if (!u) return ReplyUserOffline(s, nick);
    // A session counts as the requester's ghost only when it has the same IP. The requester's own
    // session and a user at console level are refused even if the address matches.
    if (u == &requester || u->Level == kLevelConsole || u->IP != requester.IP) {
      Reply(s, s.Msg(msg::ACCESS_DENIED));
      return;
    }
    // The notice and the forwarding both read u->Nick, so they come before the disconnect or kick,
    // after which u is not used again.
    NotifyStaff(s, 404, kStaffKill, s.messages.Msg5(msg::KICK, requester.Nick, u->Nick, "ゴースト"), false);
    ForwardToServers(s, 8014, u->Nick, "", nullptr);
    // A local session is closed through its connection record and a remote one is removed with
    // KickUser. The console's own record fits neither branch and stays connected.
    if (u->IsLocal() && u->Local && u->Local != s.users->ConsoleUser) {
      DisconnectUser(s, *u->Local, "", "<" + requester.Nick + "> サーバーから切断しました: ゴースト", "Handler_Ghost",
                     false);
    } else if (!u->IsLocal()) {
      KickUser(s, u, "");
    }
    return;
  }
  const bool service = ThroughService(s);
  std::vector<TOnlineUser*> same;
  s.users->OnlineUsers.ListByAddress(requester.IP, same);
  size_t count = 0;
  for (TOnlineUser* u : same) {
    // The address lookup can return the requester too, who is neither shown nor counted.
    if (u == &requester) continue;
    const std::string alias = u->IsLocal() ? s.settings.alias : ServerNameOf(s, u->Server);
    Reply(s, service ? "ユーザー名: " + u->Nick + "  サーバー: " + alias : u->Nick + " " + alias);
    ++count;
  }
  if (service) {
    ListedCount(s, count);
  } else {
    ReplyToSender(s, 8120, "");
  }
}

// 10115
void Handler_ServerStats(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator)) return;
  const TrafficCounters& t = s.net.traffic;
  const NetworkTotals& n = s.totals;
  char line[512];
  // Clients read these fields by position, so order and format must change together with the
  // arguments. The byte total is cut to whole units of 1073741824, so 5.5 of them show as 5; the
  // minute counters become rates per second, so 614400 bytes give 10.00 kilobytes. Uptime falls to
  // 0 when the clock is behind the start time, as the unsigned subtraction would otherwise wrap to
  // a huge number.
  std::snprintf(line, sizeof line, "%u %d %u %llu %llu %d %u %u %llu %zu %.2f %.2f %.2f %llu %llu 0",
                n.users.local_users, LinkCount(s), n.users.total_users,
                static_cast<unsigned long long>(n.shares.NetworkFiles),
                static_cast<unsigned long long>(n.shares.NetworkBytes / 1073741824ull), ChannelCount(s), s.StartTime,
                s.NowUnix >= s.StartTime ? s.NowUnix - s.StartTime : 0u,
                static_cast<unsigned long long>(s.MemoryBlocks()), s.users->RegisteredUsers.Count(),
                static_cast<double>(t.bytes_in_last_minute) / 60.0 / 1024.0,
                static_cast<double>(t.bytes_out_last_minute) / 60.0 / 1024.0,
                static_cast<double>(t.searches_last_minute) / 60.0,
                static_cast<unsigned long long>(t.bytes_in_total), static_cast<unsigned long long>(t.bytes_out_total));
  ReplyToSender(s, 10115, line);
  if (ThroughService(s)) Reply(s, std::string("stats: ") + line);
}

// 10118
void Handler_ClientStats(Server& s) {
  TNapCmd2List& stats = s.users->ClientStats;
  // Sorts the shared list in place by its number, the count of users, so the new order remains
  // after the reply.
  stats.SortByFirst();
  if (ThroughService(s)) {
    Reply(s, "クライアントソフトウェアの統計:");
    Reply(s, "形式: <number of users> <software name>");
    for (int i = 0; i < stats.Count(); ++i)
      Reply(s, std::to_string(stats.At(i).first) + "        \t " + stats.At(i).text);
    ListedCount(s, static_cast<size_t>(stats.Count()));
    return;
  }
  // Here the name comes before the count, the reverse of the service listing, and is quoted if it
  // has blanks so that the count stays a separate field.
  for (int i = 0; i < stats.Count(); ++i)
    ReplyToSender(s, 10118, QuotedIfBlank(stats.At(i).text) + " " + std::to_string(stats.At(i).first));
  ReplyToSender(s, 10118, "");
}

// 10119
void Handler_UserServer(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) return ReplyUserOffline(s, nick);
  Reply(s, s.messages.Msg5(msg::USERSERVER, u->Nick, ServerNameOf(s, u->Server)));
}

// 10121
void Handler_UserInfo(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser& requester = Requester(s);
  const bool staff = requester.Level >= kLevelModerator;
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  // A non-staff requester whom a local user ignores is treated as if that user were offline, so
  // the search goes on to the account and then to the whowas cache.
  if (u && !staff && u->IsLocal() && u->Local && IsIgnoring(s, *u->Local, LowerCase(requester.Nick))) u = nullptr;
  if (u) {
    // Staff get the name from ServerNameOf even for this server, where others see the configured
    // alias. For a user on another server both get the same name.
    const std::string server = staff ? ServerNameOf(s, u->Server) : u->IsLocal() ? s.settings.alias : ServerNameOf(s, u->Server);
    ReplyToSender(s, 10121,
                  u->Nick + " " + (staff ? std::to_string(u->IP) : "0") + " " + server + " " +
                      std::to_string(u->LoginTime) + " \"" + u->Client + "\"");
    return;
  }
  // An account fills the same reply fields from stored data: last_seen takes the place of the
  // login time, and "n/a" that of the client.
  if (const TRegisteredUser* account = s.users->RegisteredUsers.Find(nick)) {
    ReplyToSender(s, 10121,
                  account->nick + " " + (staff ? std::to_string(account->address) : "0") + " " +
                      (staff ? s.settings.report_host : s.settings.alias) + " " + std::to_string(account->last_seen) +
                      " \"n/a\"");
    return;
  }
  const TNapCmdExList& cache = s.users->WhowasCache;
  // The cache is searched by the lower-cased nick, and a negative index means that there is no
  // entry.
  int index = cache.FindKey(LowerCase(nick));
  if (index >= 0) {
    // nick, level name, time, address number, server name, client
    std::vector<std::string> parts = SplitArgs(cache.At(index).data);
    // Six parts are required because parts[5] is read below. The level name in parts[1] is left
    // out of the reply.
    if (parts.size() >= 6) {
      ReplyToSender(s, 10121,
                    nick + " " + (staff ? parts[3] : "0") + " " + QuotedIfBlank(parts[4]) + " " + parts[2] + " " +
                        QuotedIfBlank(parts[5]));
    }
  }
  // Reached after a whowas line as well as when nothing was found, so the past data is followed by
  // word that the user is offline.
  ReplyUserOffline(s, nick);
}

// The rows have static storage, so the span stays valid after the return. 8105 to 8107 share one
// handler, which tells them apart by the command id.
std::span<const CommandRow> OperatorCommands() {
  static constexpr CommandRow kRows[] = {
      {10203, Handler_UserMode, kFromAnywhere, true},
      {10200, Handler_RegisterUser, kFromAnywhere, true},
      {8105, Handler_BlockFile, kFromAnywhere, true},
      {8106, Handler_BlockFile, kFromAnywhere, true},
      {8107, Handler_BlockFile, kFromAnywhere, true},
      {8108, Handler_ToggleMuzzle, kFromAnywhere, true},
      {8109, Handler_ListServerOperators, kFromAnywhere, true},
      {8119, Handler_ListServers, kFromAnywhere, true},
      {8112, Handler_SetTransferInfo, kFromAnywhere, true},
      {8113, Handler_GetTransferInfo, kFromAnywhere, true},
      {8115, Handler_Friends, kFromAnywhere, true},
      // Ghosts are local business: a linked server's user cannot remove ours.
      {8120, Handler_Ghost, kFromClient | kFromService | kFromChannel, true},
      {10115, Handler_ServerStats, kFromAnywhere, true},
      {10118, Handler_ClientStats, kFromAnywhere, true},
      {10119, Handler_UserServer, kFromAnywhere, true},
      {10121, Handler_UserInfo, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
