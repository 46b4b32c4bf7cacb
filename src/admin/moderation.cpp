// The moderation commands on users and on the server: levels, kill, nuke, muzzle, data port
// and link speed, wallops and announcements, cloak, restart, version and redirects.
#include "admin/moderation.h"

#include <optional>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/command_rows.h"
#include "chat/chat.h"
#include "config/message_ids.h"
#include "core/address.h"
#include "core/text.h"
#include "net/link_port.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kVersionLine = "Velkor 2.3.0 (build 103 - 1 November 2002)";

// Dereferences without a test, so it may be called only while a command that has a user is being
// handled.
TOnlineUser& Requester(Server& s) { return *s.current.user; }

std::string LevelNameOf(const Server& s, uint8_t level) { return LevelName(level, s.settings.levels); }

// The logged-in server whose remote administrator is `nick`.
std::optional<LinkedServerReport> OwnedServer(const Server& s, const std::string& nick) {
  // Only the nick is lower-cased here; remote_admin has to be lower-case already to be found.
  const std::string lower = LowerCase(nick);
  for (LinkedServerReport& r : LinkedServerReports(s))
    if (!r.remote_admin.empty() && r.remote_admin == lower) return std::move(r);
  return std::nullopt;
}

// The reason text after the first `fields` fields ("" when there is none).
std::string RestAfter(const Server& s, int fields) { return std::string(TrimView(SkipArgs(s.current.cmd.cmd, fields))); }

// 604-style data of a channel line about a user: "<nick> <shared> <speed>".
std::string MemberData(const TOnlineUser& u) {
  return u.Nick + " " + std::to_string(u.SharedCount) + " " + std::to_string(u.Speed);
}

// Join (406) or part (407) lines about `user` to the members of its channels that pass `to`.
template <typename Pred>
void TellChannelMembers(Server& s, TOnlineUser& user, int code, Pred to) {
  // The user is not told about itself, and members without a connection on this server are passed
  // over. Both tests come before `to`, so the predicate sees local members only.
  ForEachChannelMember(s, user, [&](const std::string& channel, TOnlineUser& member, bool channelOperator) {
    if (&member == &user || !member.IsLocal() || !member.Local || !to(member, channelOperator)) return;
    member.Local->SendCmd(static_cast<uint32_t>(code), channel + " " + MemberData(user));
  });
}

// The level test of a target: below the requester's, else "アクセス拒否" (with `prefix`).
bool BelowRequester(Server& s, uint8_t level, const std::string& prefix = {}) {
  // The comparison is strict: a target of the requester's own level is refused as well. The
  // refusal is answered here, so callers just return.
  if (level < Requester(s).Level) return true;
  ReplyAccessDenied(s, prefix);
  return false;
}

void SendToLocal(TOnlineUser& u, int code, const std::string& text) {
  if (u.IsLocal() && u.Local) u.Local->SendCmd(static_cast<uint32_t>(code), text);
}

// The local connection of `u`, unless it is the operator's own console connection.
TLocalUser* DroppableConnection(Server& s, TOnlineUser& u) {
  // Null tells the caller to drop nothing here, which covers users of other servers as well as the
  // console.
  if (!u.IsLocal() || !u.Local || u.Local == s.users->ConsoleUser) return nullptr;
  return u.Local;
}

// 622 and 623: the text after the notice, " : " and the reason when one was given.
std::string MuzzleSuffix(Server& s) {
  // Expects that the caller has checked for at least one argument. "bob" gives nothing, "bob spam"
  // gives " : spam" from the parsed argument, and "bob too much spam" takes the raw text after the
  // nick, so that the whole reason is kept.
  if (s.current.args.size() == 1) return {};
  if (s.current.args.size() == 2) return " : " + s.current.args[1];
  return " : " + RestAfter(s, 1);
}

}  // namespace

// Handlers may call this without asking where the command came from: one that arrived for a user
// of another server is not sent on again from here. The command text goes out as received.
void ForwardCommand(Server& s) {
  if (s.current.user && s.current.user->IsLocal())
    ForwardToServers(s, s.current.cmd.id, s.current.user->Nick, s.current.cmd.cmd, nullptr);
}

// `level` is the target's present level, not the one it is to get. Below Admin the test passes
// without a lookup; from Admin up, the remote administrator of a linked server is protected. The
// refusal is answered here.
bool PassesLinkOwnerProtection(Server& s, const std::string& nick, uint8_t level) {
  if (level < kLevelAdmin) return true;
  std::optional<LinkedServerReport> owned = OwnedServer(s, nick);
  if (!owned) return true;
  ReplyError(s, s.messages.Msg5(msg::ACCESSREG, LevelNameOf(s, level), nick, owned->host, owned->operator_nick), true);
  return false;
}

// 606
void Handler_SetLevel(Server& s) {
  // Works on the online user and the stored account in turn, and either one is enough. The
  // requester must stand above both the new level and the level the target has now. The change is
  // forwarded and announced only at the end, so a refused or unknown target sends nothing out.
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 2)) return;
  const std::string nick = s.current.args[0], levelText = s.current.args[1];
  if (!IsLevel(levelText, s.settings.levels)) {
    ReplyError(s, s.messages.Msg1(msg::INVALIDLEVEL, levelText), true);
    return;
  }
  const uint8_t level = ParseLevel(levelText, s.settings.levels);
  // Nobody can hand out their own level or a higher one.
  if (!BelowRequester(s, level)) return;
  bool changed = false;
  if (TOnlineUser* u = s.users->OnlineUsers.Find(nick)) {
    if (!BelowRequester(s, u->Level)) return;
    if (level != kLevelElite && !PassesLinkOwnerProtection(s, u->Nick, u->Level)) return;
    // Both sides are taken before SetUserLevel, which would otherwise hide that the Moderator line
    // was crossed. Raising a cloaked plain user to Moderator sends 407, lowering one below it
    // sends 406; a change that stays on one side sends neither.
    const bool wasStaff = u->Level >= kLevelModerator, isStaff = level >= kLevelModerator;
    if ((u->UserFlags & kUserCloaked) && wasStaff != isStaff) {
      // A cloaked user shows to plain members exactly while below Moderator.
      TellChannelMembers(s, *u, isStaff ? 407 : 406, [](TOnlineUser&, bool channelOperator) { return !channelOperator; });
    }
    SetUserLevel(s, *u, level);
    SaveRegisteredFromOnline(s, *u);
    changed = true;
  }
  if (TRegisteredUser* account = s.users->RegisteredUsers.Find(nick)) {
    // For an online user the level test was already made against the old level, so it is made here
    // only when the account alone is found.
    if (!changed && !BelowRequester(s, static_cast<uint8_t>(account->level))) return;
    // Also for an online user: the account just written carries the new level, and a raise
    // of a remote administrator to Admin is refused here, as the original server does.
    if (level != kLevelElite && !PassesLinkOwnerProtection(s, account->nick, static_cast<uint8_t>(account->level)))
      return;
    account->level = level;
    changed = true;
  }
  if (!changed) {
    ReplyNoSuchUser(s);
    return;
  }
  ForwardCommand(s);
  NotifyStaff(s, 404, kStaffLevel,
              s.messages.Msg5(msg::LEVEL_CHANGED, Requester(s).Nick, nick, LevelNameOf(s, level), int64_t{level}), true);
}

// 610
void Handler_Kill(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!BelowRequester(s, u->Level)) return;
  // An Elite user who is the remote administrator of a linked server cannot be killed. LinkCount
  // is asked first, so the server reports are not gathered when there are no links.
  if (u->Level == kLevelElite && LinkCount(s) > 0 && OwnedServer(s, u->Nick)) {
    ReplyAccessDenied(s);
    return;
  }
  const std::string requester = Requester(s).Nick, reason = RestAfter(s, 1);
  // The notice and the forward come before the disconnect and go out even when there is no
  // connection to drop here. Nothing below reads u after DisconnectUser; keep any new use of it
  // above that call.
  NotifyStaff(s, 404, kStaffKill, s.messages.Msg5(msg::KICK, requester, u->Nick, reason), true);
  ForwardCommand(s);
  if (TLocalUser* c = DroppableConnection(s, *u)) {
    c->SendCmd(404, s.Msg(msg::KICKMSG));
    // The address is noted only for users below Moderator, so killing a staff member leaves theirs
    // unnoted.
    if (u->Level < kLevelModerator) NoteRefusedAddress(s, AddressText(u->IP));
    DisconnectUser(s, *c, "", s.messages.Msg5(msg::KILLED, u->Nick, u->Client, requester), "Handler_Kill", false);
  }
}

// 611
void Handler_Nuke(Server& s) {
  const std::string refusal = "[" + s.settings.alias + "] アカウント削除失敗";
  if (!CheckLevel(s, refusal, kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0], requester = Requester(s).Nick;
  // `forwarded` keeps the command from going out twice when the nick is both online and
  // registered; `done` records that something was removed here.
  bool done = false, forwarded = false;
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  // A requester who names their own nick is not disconnected; the account part below then applies
  // its own level test.
  if (u && u != s.current.user) {
    if (!BelowRequester(s, u->Level, refusal)) return;
    if (!PassesLinkOwnerProtection(s, u->Nick, u->Level)) return;
    ForwardCommand(s);
    forwarded = true;
    if (TLocalUser* c = DroppableConnection(s, *u)) {
      c->SendCmd(404, s.Msg(msg::NUKEMSG));
      DisconnectUser(s, *c, "", s.messages.Msg5(msg::NUKED, u->Nick, u->Client, requester), "Handler_Nuke", false);
      done = true;
    }
  }
  if (TRegisteredUser* account = s.users->RegisteredUsers.Find(nick)) {
    if (account->level >= Requester(s).Level) {
      ReplyAccessDenied(s);
      return;
    }
    if (!PassesLinkOwnerProtection(s, account->nick, static_cast<uint8_t>(account->level))) return;
    // Reached without a forward when the nick was not online or is the requester's own.
    if (!forwarded) ForwardCommand(s);
    // `account` must not be used after this; the notice below works from the copied nick.
    s.users->RegisteredUsers.Delete(nick);
    done = true;
  }
  if (!done) {
    ReplyNoSuchUser(s);
    return;
  }
  NotifyStaff(s, 404, kStaffKill, s.messages.Msg5(msg::ACCOUNT_DELETED, requester, nick, RestAfter(s, 1)), true);
}

// 622 and 623
void Handler_Muzzle(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  // The nick may be online, registered or both. When it is online, the online record decides the
  // level and the present muzzle state, and the account is consulted only for an offline nick.
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  TRegisteredUser* account = s.users->RegisteredUsers.Find(nick);
  if (!u && !account) {
    ReplyNoSuchUser(s);
    return;
  }
  // An offline account is compared by its own level, as a level change would be.
  if (!BelowRequester(s, u ? u->Level : static_cast<uint8_t>(account->level))) return;
  const bool muzzled = u ? (u->UserFlags & kUserMuzzled) != 0 : (account->flags & kUserMuzzled) != 0;
  if (muzzled) {
    ReplyError(s, s.Msg(msg::MUZZLE1), true);
    return;
  }
  // Both records get the flag, so the online user and the account agree afterwards. The notice
  // carries the reason through MuzzleSuffix, while a local target gets it as the parameter of its
  // own message.
  if (u) u->UserFlags |= kUserMuzzled;
  if (account) account->flags |= kUserMuzzled;
  NotifyStaff(s, 404, kStaffMuzzle, s.messages.Msg5(msg::MAIN_MUZZLE, nick, Requester(s).Nick) + MuzzleSuffix(s), true);
  ForwardCommand(s);
  if (u) SendToLocal(*u, 404, s.messages.Msg1(msg::MUZZLE3, RestAfter(s, 1)));
}

void Handler_Unmuzzle(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 1)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  TRegisteredUser* account = s.users->RegisteredUsers.Find(nick);
  if (!u && !account) {
    ReplyNoSuchUser(s);
    return;
  }
  // Read the same way as in Handler_Muzzle, online record first, so the two commands agree on who
  // counts as muzzled.
  const bool muzzled = u ? (u->UserFlags & kUserMuzzled) != 0 : (account->flags & kUserMuzzled) != 0;
  if (!muzzled) {
    ReplyError(s, s.Msg(msg::UNMUZZLE1), true);
    return;
  }
  // Only the muzzle bit is cleared; other flags, such as the cloak, keep their value.
  if (u) u->UserFlags &= ~kUserMuzzled;
  if (account) account->flags &= ~kUserMuzzled;
  NotifyStaff(s, 404, kStaffMuzzle, s.messages.Msg5(msg::UNMUZZLE, nick, Requester(s).Nick) + MuzzleSuffix(s), true);
  ForwardCommand(s);
  if (u) SendToLocal(*u, 404, s.Msg(msg::UNMUZZLE3));
}

// 613
void Handler_AlterPort(Server& s) {
  if (!CheckLevel(s, "alter_port()", kLevelAdmin) || !CheckArgCount(s, 2)) return;
  const std::string nick = s.current.args[0], portText = s.current.args[1];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!BelowRequester(s, u->Level, "ポート変更失敗")) return;
  // Must come before the cast to 16 bits: 70000 would otherwise turn into port 4464.
  if (!ArgInRange(portText, 0, 65535)) {
    ReplyError(s, portText + "は不正なポートです", true);
    return;
  }
  const auto port = static_cast<uint16_t>(ParseIntDef(portText, 0));
  // An unchanged port brings no staff notice, yet the client is still sent 613 and the command is
  // still forwarded.
  if (port != u->DataPort) {
    NotifyStaff(s, 404, kStaffChange,
                "<" + Requester(s).Nick + "> " + u->Nick + "のデータポートを" + std::to_string(port) + "に変更しました: " +
                    RestAfter(s, 2),
                true);
    u->DataPort = port;
  }
  SendToLocal(*u, 613, std::to_string(port));
  ForwardCommand(s);
}

// 625
void Handler_AlterSpeed(Server& s) {
  if (!CheckLevel(s, "", kLevelModerator) || !CheckArgCount(s, 2)) return;
  const std::string nick = s.current.args[0], speedText = s.current.args[1];
  // The speed is tested before the user is looked up, so a bad speed is answered first even when
  // the nick is offline.
  if (!ArgInRange(speedText, 0, 10)) {
    ReplyError(s, "不正な回線速度です", true);
    return;
  }
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!BelowRequester(s, u->Level)) return;
  const auto speed = static_cast<uint8_t>(ParseIntDef(speedText, 0));
  if (speed == u->Speed) {
    // Only a local requester hears that nothing changed. Unlike the port command, an unchanged
    // speed is not forwarded.
    if (Requester(s).IsLocal()) ReplyError(s, u->Nick + "の回線速度はすでに" + std::to_string(speed) + "です", true);
    return;
  }
  u->Speed = speed;
  NotifyStaff(s, 404, kStaffChange, s.messages.Msg5(msg::SPEED_CHANGED, Requester(s).Nick, u->Nick, int64_t{speed}),
              true);
  ForwardCommand(s);
}

// 627
void Handler_Wallop(Server& s) {
  // An empty text is dropped without a reply.
  if (!CheckLevel(s, "", kLevelModerator) || s.current.cmd.cmd.empty()) return;
  // A wallop is a staff notice in its own code: the same receivers as NotifyStaff's WALLOP.
  NotifyStaff(s, 627, kStaffWallop, Requester(s).Nick + " " + s.current.cmd.cmd, true);
  ForwardCommand(s);
}

// 628
void Handler_Announce(Server& s) {
  if (!CheckLevel(s, "", kLevelAdmin) || s.current.cmd.cmd.empty()) return;
  const std::string text = Requester(s).Nick + " " + s.current.cmd.cmd;
  for (TLocalUser* c : s.users->LocalUsers) {
    // The login test has to come first, because the next line reads OnlineUser. A ConnectTick of 0
    // excludes a connection unless it is the console's.
    if (!c->IsLoggedIn() || (c->ConnectTick == 0 && c != s.users->ConsoleUser)) continue;
    // The flag that turns wallops off silences announcements too.
    if (!(c->OnlineUser->UserFlags & kUserNoWallops)) c->SendCmd(628, text);
  }
  ForwardCommand(s);
}

// 652
void Handler_Cloak(Server& s) {
  const std::string refusal = "[" + s.settings.alias + "] cloak失敗";
  if (!CheckLevel(s, refusal, kLevelModerator)) return;
  TOnlineUser& u = Requester(s);
  const std::string& want = s.current.cmd.cmd;
  const bool cloaked = (u.UserFlags & kUserCloaked) != 0;
  // Without "1" or "0" the command toggles. An explicit request for the state the user already has
  // is answered with an error and changes nothing.
  bool cloak = !cloaked;
  if (want == "1") {
    if (cloaked) return ReplyError(s, s.Msg(msg::ERRCLOAKED), true);
    cloak = true;
  } else if (want == "0") {
    if (!cloaked) return ReplyError(s, s.Msg(msg::ERRUNCLOAK), true);
    cloak = false;
  }
  if (cloak) {
    u.UserFlags |= kUserCloaked;
    NotifyStaff(s, 404, kStaffCloak, s.messages.Msg1(msg::MAIN_CLOAKED, u.Nick), true);
    if (u.IsLocal()) {
      SendToLocal(u, 404, "あなたは隠れました");
      // The wanted state is sent as "1" rather than the text received: an empty text would toggle,
      // and could flip the wrong way on a server whose flag differs. The local test leaves the
      // sending to the user's own server.
      ForwardToServers(s, 652, u.Nick, "1", nullptr);
    }
  } else {
    u.UserFlags &= ~kUserCloaked;
    NotifyStaff(s, 404, kStaffCloak, s.messages.Msg1(msg::UNCLOAKED, u.Nick), true);
    if (u.IsLocal()) {
      SendToLocal(u, 404, "あなたはもう隠れていません");
      ForwardToServers(s, 652, u.Nick, "0", nullptr);
    }
  }
  try {
    // Staff members get no line, since a cloak does not hide a user from them. An exception here
    // is logged and the watchers below are still told.
    TellChannelMembers(s, u, cloak ? 407 : 406,
                       [](TOnlineUser& member, bool) { return member.Level < kLevelModerator; });
  } catch (const std::exception& e) {
    s.logs.LogError(std::string("Handler_Cloak : exception ") + e.what());
  }
  // Watchers below Moderator see a cloak as a log-out and its end as a log-in.
  const std::vector<HotlistIndex::Watch>* watchers = s.users->hotlist_watchers.Find(u.Nick);
  if (!watchers) return;
  const std::string speed = std::to_string(u.Speed);
  for (const HotlistIndex::Watch& w : *watchers) {
    TLocalUser* c = w.watcher;
    // Skips the user's own connection, connections not logged in, and staff.
    if (c == u.Local || !c->IsLoggedIn() || c->UserLevel() >= kLevelModerator) continue;
    // The log-out carries the stored text alone and the log-in adds the speed: "bob" with speed 4
    // gives 210 "bob" or 209 "bob 4".
    c->SendCmd(cloak ? 210 : 209, cloak ? w.stored : w.stored + " " + speed);
  }
}

// 800 and 8104
void Handler_Restart(Server& s) {
  if (!CheckLevel(s, "", kLevelElite)) return;
  // Name and flag are set before the record is posted, so whoever takes it from the queue finds
  // both in place.
  s.StoppedBy = Requester(s).Nick;
  s.RestartRequested = true;
  s.ToWindowQueue.Post(WindowRecord::kRestart, 0, {});
}

// 801
void Handler_ServerVersion(Server& s) {
  // Has no level test, so any user may ask. A linked server is found by host or alias in any
  // letter case; an empty or unknown name gets this server's own version. Since `wanted` is not
  // empty in the search, a server without an alias cannot match by it.
  const std::string wanted = LowerCase(TrimView(s.current.cmd.cmd));
  const bool staff = Requester(s).Level >= kLevelModerator;
  if (!wanted.empty()) {
    for (const LinkedServerReport& r : LinkedServerReports(s)) {
      if (LowerCase(r.host) != wanted && LowerCase(r.alias) != wanted) continue;
      ReplyError(s, "--", false);
      // The condition groups as (staff || alias empty) ? host : alias. Plain users therefore see
      // the host only when the server has no alias.
      ReplyError(s, "Server " + (staff || r.alias.empty() ? r.host : r.alias), false);
      ReplyError(s, r.version, false);
      ReplyError(s, "--", false);
      return;
    }
  }
  ReplyError(s, "--", false);
  ReplyError(s, kVersionLine, false);
  ReplyError(s, "--", false);
}

// 821 and 822
void Handler_Redirect(Server& s) {
  // One handler serves both codes: 821 needs three arguments, 822 two.
  if (!CheckLevel(s, "", kLevelElite) || !CheckArgCount(s, s.current.cmd.id == 821 ? 3 : 2)) return;
  const std::string nick = s.current.args[0];
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  if (!u) {
    ReplyUserOffline(s, nick);
    return;
  }
  if (!BelowRequester(s, u->Level)) return;
  // The target gets the same code with everything after its nick, unchanged.
  SendToUser(s, u, s.current.cmd.id, RestAfter(s, 1));
}

std::span<const CommandRow> ModerationCommands() {
  // Static storage keeps the rows alive after the return; the span only points at them. Codes that
  // share a handler need a row each, as 800 and 8104 do.
  static constexpr CommandRow kRows[] = {
      {606, Handler_SetLevel, kFromAnywhere, true},    {610, Handler_Kill, kFromAnywhere, true},
      {611, Handler_Nuke, kFromAnywhere, true},        {622, Handler_Muzzle, kFromAnywhere, true},
      {623, Handler_Unmuzzle, kFromAnywhere, true},    {613, Handler_AlterPort, kFromAnywhere, true},
      {625, Handler_AlterSpeed, kFromAnywhere, true},  {627, Handler_Wallop, kFromAnywhere, true},
      {628, Handler_Announce, kFromAnywhere, true},    {652, Handler_Cloak, kFromAnywhere, true},
      {800, Handler_Restart, kFromAnywhere, true},     {8104, Handler_Restart, kFromAnywhere, true},
      {801, Handler_ServerVersion, kFromAnywhere, true}, {821, Handler_Redirect, kFromAnywhere, true},
      {822, Handler_Redirect, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
