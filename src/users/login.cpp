// Login (2), registration of a new nickname (6), and the commands a client may send before
// it logs in: version echo (4), nickname check (7) and password check (11). Every refusal
// comes in a fixed order; the first check that fails ends the command.
#include <optional>
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "server/server.h"
#include "users/users.h"
#include "core/text.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/commands.h"
#include "users/command_rows.h"
#include "net/socket.h"
#include "users/address_replacement.h"
#include "users/local_user.h"
#include "users/motd.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/replies.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {

namespace {

// Longest client text kept in an online record. ReadAttempt trims before it cuts, so surrounding
// blanks use up none of the 32.
constexpr size_t kMaxClientText = 32;

// Raises only the counter for the reason. The reply is sent separately, so a refusing branch of
// codes 2 and 6 has to do both.
void Count(Server& s, LoginRefusal why) { s.users->logins.Refuse(why); }

// The nickname rule of the login: the general rule with the level words forbidden, and a
// name the online table can store (one character is too short for it).
bool IsLoginNick(const Server& s, std::string_view nick) {
  return IsValidNick(nick, false, s.settings.levels) && NameBucket(nick) >= 0;
}

// Refusal for CQ_EX clients may point them to another server.
void Refuse(Server& s, TLocalUser& c, const std::string& text) {
  // ClientKind is filled in by ReadAttempt, so Refuse must not be called before that has run.
  if (s.settings.redirect_cqex && c.ClientKind == kClientCQEX) {
    LoginErrorRedirect(s, text);
  } else {
    LoginError(s, text);
  }
}

// For refusals that concern the server as a whole (a hub, or a link being set up): the redirect
// setting alone decides, whatever the client's kind.
void RefuseAll(Server& s, const std::string& text) {
  if (s.settings.redirect_cqex) {
    LoginErrorRedirect(s, text);
  } else {
    LoginError(s, text);
  }
}

// What both login codes read and build before their own checks.
struct Attempt {
  // The client text stays here as it was sent, for the block list, the statistics and the
  // CLIENTBLOCK reply; record.Client holds the trimmed and shortened one.
  std::string nick, password, client;
  uint8_t speed = 0;
  std::string peer;  // the connection's own address, dotted (the reconnect delay's key)
  std::string mask;  // nick!address
  TOnlineUser record;
};

// Steps shared by both codes: argument count, speed, nickname, client text, the new record
// and the online nickname. False when the login was refused.
bool ReadAttempt(Server& s, TLocalUser& c, Attempt& a) {
  // The fields arrive as nickname, password, data port, client text and link speed. `args` refers
  // to the shared s.current.args, which the next split overwrites, so whatever is needed later is
  // copied into the attempt.
  SplitArgs(s.current.cmd.cmd, s.current.args);
  const std::vector<std::string>& args = s.current.args;
  if (args.size() < 5) {
    Count(s, LoginRefusal::kArguments);
    LoginError(s, s.Msg(msg::BAD_ARG_COUNT));
    return false;
  }
  // The range is tested on the 64-bit value before the cast to uint8_t; cast first, 256 would wrap
  // to 0 and pass. Text that does not parse is refused just as 11 is.
  std::optional<int64_t> speed = ParseInt(args[4]);
  if (!speed || *speed < 0 || *speed > 10) {
    Count(s, LoginRefusal::kSpeed);
    LoginError(s, s.Msg(msg::INVSPEED));
    return false;
  }
  a.nick = args[0];
  a.password = args[1];
  a.client = args[3];
  a.speed = static_cast<uint8_t>(*speed);
  if (!IsLoginNick(s, a.nick)) {
    Count(s, LoginRefusal::kNick);
    LoginError(s, s.messages.Msg1(msg::INVALIDNICK2, a.nick));
    return false;
  }
  if (!IsValidClient(a.client)) {
    Count(s, LoginRefusal::kClient);
    LoginError(s, s.Msg(msg::INVALIDSOFTWARE));
    return false;
  }
  // Set on the connection before the later checks, because Refuse, ClientBlocked and
  // WinMXQuotaRefused all read it from there.
  c.ClientKind = ClientKindOf(a.client);
  TOnlineUser& r = a.record;
  r.Nick = a.nick;
  r.NickHash = TextHash(a.nick, true);
  // The address after replacement; the ban and clone checks use this one. The reconnect delay uses
  // a.peer, the connection's own address, so the two must not be swapped.
  r.IP = ReplacedAddress(s, c);
  std::optional<int64_t> port = ParseInt(args[2]);
  // A bad port is no reason to refuse: 70000, a negative number or plain text is stored as 0.
  r.DataPort = port && *port >= 0 && *port <= 65535 ? static_cast<uint16_t>(*port) : 0;
  r.Client = Trim(a.client).substr(0, kMaxClientText);
  r.Local = &c;
  r.LoginTime = s.NowUnix;
  a.peer = AddressText(c.Address());
  a.mask = a.nick + "!" + AddressText(r.IP);
  // The record already online keeps the nickname: its user is sent code 748 and the newcomer is
  // refused. With this check passed, Add in Accept should find no duplicate.
  if (TOnlineUser* holder = s.users->OnlineUsers.Find(a.nick)) {
    SendToUser(s, holder, 748, "");
    Count(s, LoginRefusal::kNickInUse);
    LoginError(s, s.Msg(msg::GHOST));
    return false;
  }
  return true;
}

// The reconnect delay: an address refused in this three-minute period is refused again.
bool ReconnectRefused(Server& s, TLocalUser& c, const Attempt& a) {
  // The key is a.peer, the same text that ClientBlocked passes to NoteRefusedAddress. A key in
  // another form would never match.
  if (!s.settings.reconnect_delay || !IsRefusedAddress(s, a.peer)) return false;
  Count(s, LoginRefusal::kReconnectDelay);
  LoginErrorRedirect(s, s.Msg(msg::RECONNECT_TOO_FAST));
  c.Set(TLocalUser::kCloseAfterSend);
  return true;
}

// Feeds the per-minute traffic figure, apart from the LoginCounters totals. Only the bandwidth,
// full, memory and rate refusals add to it; the linking refusal does not.
void CountRefused(Server& s) { s.net.traffic.refused_minute++; }

// A wrong password, whatever the log switches: the address comes first and the line never
// holds the password, so that a tool watching the log can block an address that guesses.
void LogWrongPassword(Server& s, const std::string& peer, std::string_view nick) {
  s.logs.LogLine(s.settings.colors.clError, "Failed login from " + peer + ": wrong password for " + std::string(nick));
}

// From the link set-up to the per-minute limit (the same for both codes).
bool LimitsRefused(Server& s, TLocalUser& c) {
  // Tested first, so while a link is being set up this is the reason given even if the server is
  // also full.
  if (s.net.LinkSetupActive) {
    Count(s, LoginRefusal::kLinking);
    RefuseAll(s, s.Msg(msg::LINKING));
    return true;
  }
  if (s.net.bandwidth.overload) {
    Count(s, LoginRefusal::kBandwidth);
    Refuse(s, c, s.Msg(msg::BANDWIDTHLIMIT));
    CountRefused(s);
    return true;
  }
  // With max_users 100, the login that finds 99 local users passes and the one that finds 100 is
  // refused. A setting of 0 is no "unlimited" here: 0 >= 0 refuses everyone who reaches this
  // check.
  if (static_cast<int64_t>(s.totals.users.local_users) >= s.settings.max_users) {
    Count(s, LoginRefusal::kFull);
    Refuse(s, c, s.messages.Msg1(msg::SERVER_FULL, s.totals.users.local_users));
    CountRefused(s);
    return true;
  }
  // Zero or less switches the limit off, and testing that first keeps a negative setting away from
  // the unsigned cast.
  if (s.settings.memory_limit > 0 && s.MemoryInUse() > static_cast<uint64_t>(s.settings.memory_limit)) {
    Count(s, LoginRefusal::kMemory);
    Refuse(s, c, s.Msg(msg::MEMORYLIMIT));
    CountRefused(s);
    return true;
  }
  // A setting below 1 switches the limit off. The client reads the same SERVER_FULL text as for a
  // full server; only the counter tells the two apart.
  if (s.settings.max_users_per_minute >= 1 &&
      static_cast<int64_t>(s.totals.users.logins_this_minute) >= s.settings.max_users_per_minute) {
    Count(s, LoginRefusal::kRate);
    Refuse(s, c, s.messages.Msg1(msg::SERVER_FULL, s.totals.users.local_users));
    CountRefused(s);
    return true;
  }
  return false;
}

// Matches the nickname and the replaced address against the bans. The client learns the reason,
// with the contact from ban_mail if one is set; staff also see the mask that matched.
bool BanRefused(Server& s, const Attempt& a) {
  std::optional<BanMatch> ban = FindBan(s, a.nick, AddressText(a.record.IP));
  if (!ban) return false;
  Count(s, LoginRefusal::kBanned);
  if (!s.settings.ban_mail.empty()) {
    LoginError(s, s.messages.Msg5(msg::BANNED3, s.settings.ban_mail, ban->reason));
  } else {
    LoginError(s, s.messages.Msg1(msg::YOU_ARE_BANNED, ban->reason));
  }
  NotifyStaff(s, 404, kStaffBan, a.mask + "からの接続: " + ban->mask + "はBanされています: " + ban->reason,
              true);
  return true;
}

// Two sources can block a client: the switch for its kind, or a custom prefix of its lower-cased
// text. use_custom_message then picks the answer.
bool ClientBlocked(Server& s, TLocalUser& c, const Attempt& a) {
  const BlockedSettings& b = s.settings.blocked;
  const std::string lower = LowerCase(a.client);
  // The size test guards the index: a kind beyond the end of the list counts as not blocked.
  bool blocked = c.ClientKind < b.clients.size() && b.clients[c.ClientKind];
  // An empty prefix is skipped because every text starts with it, and it would block all clients.
  for (const std::string& prefix : b.custom_clients)
    if (!blocked && !prefix.empty() && StartsWith(lower, prefix)) blocked = true;
  if (!blocked) return false;
  Count(s, LoginRefusal::kClientBlocked);
  switch (b.use_custom_message) {
    case 1:
      // The record is not in the online table yet, so the tokens are filled from the attempt's own
      // copy.
      LoginError(s, MotdSubstitute(s, b.custom_message, &a.record));
      break;
    case 2:
      LoginError(s, s.messages.Msg1(msg::CLIENTBLOCK, a.client));
      break;
    default:  // dropped without a word
      // Noting the address makes ReconnectRefused turn away its next attempts when the delay is
      // switched on. Callers return at once on true and do not touch the connection after the
      // disconnect.
      NoteRefusedAddress(s, a.peer);
      DisconnectUser(s, c, "", "", "LoginError", false);
      break;
  }
  return true;
}

// The share is measured against max_users, not against the users online, and is rounded down. With
// max_users 200 and quota_mx 15, 29 WinMX users give 2900 / 200 = 14 and pass; 30 give 15 and
// refuse. The max_users test also prevents a division by zero.
bool WinMXQuotaRefused(Server& s, TLocalUser& c) {
  const BlockedSettings& b = s.settings.blocked;
  if (c.ClientKind != kClientWinMX || !b.limit_mx || s.settings.max_users <= 0) return false;
  if (static_cast<int64_t>(s.totals.users.winmx_users) * 100 / s.settings.max_users < b.quota_mx) return false;
  Count(s, LoginRefusal::kWinMXQuota);
  LoginError(s, s.messages.Msg1(msg::TOOMUCHMX, b.quota_mx));
  return true;
}

// The new record is not online yet, so it is not part of the count: with max_clones 3, a count of
// 2 passes and 3 refuses. Zero or less means no limit.
bool ClonesRefused(Server& s, const Attempt& a) {
  if (s.settings.max_clones <= 0) return false;
  if (static_cast<int64_t>(CountClones(s, a.record.IP)) < s.settings.max_clones) return false;
  Count(s, LoginRefusal::kClones);
  LoginError(s, s.Msg(msg::TOO_MANY_CLONES));
  return true;
}

// A login from another machine counts in the client statistics.
void CountClient(Server& s, TLocalUser& c, const Attempt& a) {
  if (c.Socket >= 0 && c.PeerAddress() != c.LocalAddress()) ClientStatsCount(s, a.client);
}

// The accepted login: the record goes online and the client is greeted.
void Accept(Server& s, TLocalUser& c, Attempt& a) {
  // Add stores a copy, so from here on `u` is the record to use; a.record is only the template.
  TOnlineUser* u = s.users->OnlineUsers.Add(a.record);
  if (!u) {  // cannot happen for a nickname that passed IsLoginNick
    Count(s, LoginRefusal::kNick);
    LoginError(s, s.messages.Msg1(msg::INVALIDNICK2, a.nick));
    return;
  }
  // Completes the link between record and connection. It has to precede SendMotd, which reads the
  // user from c.OnlineUser, both for the tokens and for the mode that suppresses the text.
  c.OnlineUser = u;
  EndLoginWait(s, c);
  s.current.user = u;
  c.SendCmd(3, "anon@" + s.settings.alias);
  s.net.traffic.logins_minute++;
  s.users->logins.accepted++;
  SendMotd(s, c);
  UserOnline(s, c, "");
}

// Hands the connection back through `c`. Without a connection there is nobody to answer, so that
// case ends silently and uncounted.
bool StartLogin(Server& s, TLocalUser*& c) {
  c = s.current.connection;
  if (!c) return false;
  if (c->IsLoggedIn() || c->Socket < 0) {
    Count(s, LoginRefusal::kAlreadyLoggedIn);
    LoginError(s, s.Msg(msg::ALREADY_LOGGED_IN));
    return false;
  }
  if (s.current.query != kQueryClient) {
    Count(s, LoginRefusal::kAccessDenied);
    LoginError(s, s.Msg(msg::ACCESS_DENIED));
    return false;
  }
  return true;
}

}  // namespace

// Password login. The order of checks decides which single reason the client sees and which
// counter rises, so moving one changes both.
void Handler_Login(Server& s) {
  TLocalUser* c = nullptr;
  if (!StartLogin(s, c)) return;
  Attempt a;
  if (!ReadAttempt(s, *c, a)) return;
  // Null for a nickname without an account. The pointer is used again after the password check to
  // copy the account's data.
  const TRegisteredUser* reg = s.users->RegisteredUsers.Find(a.nick);
  // Staff accounts, and friends whose account proves who they are, skip the limits.
  const bool trusted = reg && (reg->level > kLevelUser || IsRegisteredFriend(s, a.nick));
  // At this point only the nickname speaks for the account. The password check therefore stands
  // outside this block, and an exempted login still has to pass it.
  if (!trusted) {
    if (ReconnectRefused(s, *c, a)) return;
    if (s.settings.network_hub) {
      Count(s, LoginRefusal::kAccessDenied);
      return RefuseAll(s, s.Msg(msg::ACCESS_DENIED));
    }
    if (LimitsRefused(s, *c)) return;
    if (BanRefused(s, a)) return;
    if (s.settings.registered_only && !reg) {
      Count(s, LoginRefusal::kRegisteredOnly);
      return LoginError(s, s.Msg(msg::REGISTEREDONLY));
    }
    if (ClientBlocked(s, *c, a)) return;
    if (WinMXQuotaRefused(s, *c)) return;
    if (ClonesRefused(s, a)) return;
  }
  // The record gets the hashed form, and that same form is what CheckPassword compares.
  a.record.Password = HashPassword(a.password);
  if (!s.users->RegisteredUsers.CheckPassword(a.nick, a.record.Password)) {
    Count(s, LoginRefusal::kPassword);
    LogWrongPassword(s, a.peer, a.nick);
    return LoginError(s, s.Msg(msg::INVALIDPASS));
  }

  CountClient(s, *c, a);
  a.record.Speed = a.speed;
  if (reg) {
    // The account's counters are wider than the record's 16 bits. Clamping stores 70000 as 65535,
    // where a bare cast would give 4464; negative values become 0.
    a.record.TotalUploads = static_cast<uint16_t>(std::clamp(reg->uploads, 0, 65535));
    a.record.TotalDownloads = static_cast<uint16_t>(std::clamp(reg->downloads, 0, 65535));
    a.record.Level = static_cast<uint8_t>(reg->level);
    // A new session is in no channel yet, so the chatting bit goes. Below moderator the cloak is
    // dropped, from moderator up the muzzle. Stored flags 19 (muzzled, chatting, cloaked) become 1
    // for a plain user and 16 for a moderator.
    uint32_t flags = reg->flags & ~kUserChatting;
    if (reg->level < kLevelModerator) flags &= ~kUserCloaked;
    if (reg->level >= kLevelModerator) flags &= ~kUserMuzzled;
    a.record.UserFlags = flags;
  }
  Accept(s, *c, a);
  // Read back from the connection, since Accept leaves it null when Add stores nothing.
  TOnlineUser* u = c->OnlineUser;
  if (u && (u->UserFlags & kUserCloaked)) {
    NotifyStaff(s, 404, kStaffCloak, s.messages.Msg1(msg::MAIN_CLOAKED, u->Nick), true);
    ForwardToServers(s, 652, u->Nick, "1", nullptr);
  }
  if (c->Socket >= 0) Flush(s, *c, true);
}

// Unlike code 2 it exempts nobody from the limits and refuses a nickname that has an account.
// Clones are tested before the blocked clients here, so a client failing both is counted under
// another reason than in Handler_Login.
void Handler_NewUserLogin(Server& s) {
  TLocalUser* c = nullptr;
  if (!StartLogin(s, c)) return;
  // Comes before the arguments are read, so even a malformed command gets this answer.
  if (s.settings.registered_only && !s.settings.allow_register) {
    Count(s, LoginRefusal::kRegisteredOnly);
    return LoginError(s, s.Msg(msg::REGISTEREDONLY));
  }
  Attempt a;
  if (!ReadAttempt(s, *c, a)) return;
  a.record.Password = HashPassword(a.password);
  a.record.Speed = a.speed;
  if (ReconnectRefused(s, *c, a)) return;
  if (s.users->RegisteredUsers.Find(a.nick)) {
    Count(s, LoginRefusal::kRegistered);
    return LoginError(s, s.Msg(msg::REGISTERED));
  }
  if (s.settings.network_hub) {
    Count(s, LoginRefusal::kAccessDenied);
    return RefuseAll(s, s.Msg(msg::ACCESS_DENIED));
  }
  if (LimitsRefused(s, *c)) return;
  if (BanRefused(s, a)) return;
  if (ClonesRefused(s, a)) return;
  if (ClientBlocked(s, *c, a)) return;
  if (WinMXQuotaRefused(s, *c)) return;
  CountClient(s, *c, a);
  // There is no account to copy from, so the flags and transfer totals keep the record's zero
  // defaults.
  a.record.Level = kLevelUser;
  Accept(s, *c, a);
  if (c->Socket >= 0) Flush(s, *c, true);
}

void Handler_VersionEcho(Server& s) { ReplyToSender(s, 4, s.current.cmd.cmd); }

// Answers 10 for a nickname the rules forbid, 9 for one registered or online, 8 for a free one.
// Nothing is reserved: the login checks again.
void Handler_NickCheck(Server& s) {
  TLocalUser* c = s.current.connection;
  if (!c || c->IsLoggedIn()) return;
  if (c->Socket < 0) {
    c->SendCmd(9, "");
    ReplyError(s, s.Msg(msg::ALREADY_LOGGED_IN), true);
    return;
  }
  const std::string nick = FirstArg(s.current.cmd.cmd);
  if (!IsLoginNick(s, nick)) {
    c->SendCmd(10, "");
  } else if (s.users->RegisteredUsers.Find(nick) || s.users->OnlineUsers.Find(nick)) {
    c->SendCmd(9, "");
  } else {
    c->SendCmd(8, "");
  }
}

// Answers 12 when the pair would do. It logs nobody in and raises no refusal counter.
void Handler_PasswordCheck(Server& s) {
  TLocalUser* c = s.current.connection;
  if (!c) return;
  if (c->IsLoggedIn() || c->Socket < 0) return ReplyError(s, s.Msg(msg::ALREADY_LOGGED_IN), true);
  if (SplitArgs(s.current.cmd.cmd, s.current.args) < 2) return ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  const std::string nick = s.current.args[0];
  if (!IsLoginNick(s, nick) || s.users->OnlineUsers.Find(nick)) return LoginError(s, s.Msg(msg::INVALIDPASS));
  // Only a registered nickname has a password to compare; for an unregistered one any password
  // gets 12.
  if (s.users->RegisteredUsers.Find(nick) && !s.users->RegisteredUsers.CheckPassword(nick, HashPassword(s.current.args[1]))) {
    LogWrongPassword(s, AddressText(c->Address()), nick);
    return LoginError(s, s.Msg(msg::INVALIDPASS));
  }
  c->SendCmd(12, "");
}

void Handler_SendStats(Server& s) { SendStats(s); }

// Names are found by position, so they must follow the order of LoginRefusal: kClones is 17 and
// picks "clones". A new reason needs its name at the same place and a larger kLoginRefusalKinds.
std::string_view LoginRefusalName(LoginRefusal why) {
  static constexpr std::string_view kNames[kLoginRefusalKinds] = {
      "arguments", "speed",  "nick",   "client", "nick_in_use",     "already_logged_in", "access_denied",
      "reconnect_delay", "linking", "bandwidth", "full", "memory", "rate", "banned", "registered_only",
      "client_blocked", "winmx_quota", "clones", "password", "registered"};
  const auto i = static_cast<size_t>(why);
  return i < kLoginRefusalKinds ? kNames[i] : std::string_view("other");
}

// The rows are static, so the returned span stays valid. Codes 2 and 6 name no permitted sender
// because StartLogin tests that itself and counts the refusal.
std::span<const CommandRow> LoginCommands() {
  static constexpr CommandRow kRows[] = {
      {2, Handler_Login},
      {6, Handler_NewUserLogin},
      {4, Handler_VersionEcho, kFromAnywhere, true},
      {7, Handler_NickCheck, kFromClient},
      {11, Handler_PasswordCheck, kFromClient},
      {214, Handler_SendStats, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
