// The commands of channel operators and moderators: channel bans, clearing and dropping,
// level and limit, kicks, the operator and voice lists, operator lines and modes.
//
// Replies of ReplyError reach only a user of this server (a remote requester's own server
// answers it), so the per-nick refusals below go to local requesters only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/masks.h"
#include "chat/chat.h"
#include "chat/command_rows.h"
#include "chat/handler_support.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "net/link_port.h"
#include "core/text.h"
#include "core/window_protocol.h"
#include "net/dispatch.h"
#include "users/users.h"

namespace velkor {

namespace {

// Shared by adding and removing a ban, which pass it to NamedChannel in place of the general
// NO_SUCH_CHANNEL text.
const std::string kBanNoChannel = "チャンネル入室禁止に失敗しました: そのようなチャンネルはありません";

// A command a linked server sends in its own name.
bool FromServerItself(const Server& s) { return s.current.query == kQueryServer && !s.current.user; }

// The channel named by field 1, or the "no such channel" reply and null.
TChannel* NamedChannel(Server& s, const std::string& missingText = {}) {
  // Reads args[0] without a test, so the handler must have passed CheckArgCount with at least 1
  // before it calls this.
  TChannel* ch = s.chat->channels.Find(s.current.args[0]);
  // An empty missingText selects the configured message. The reply is already sent when null comes
  // back, so callers just return.
  if (!ch) ReplyError(s, missingText.empty() ? s.Msg(msg::NO_SUCH_CHANNEL) : missingText, true);
  return ch;
}

// Sends the refusal and yields false, so that a rights check can end in `return Refuse(s)` and its
// caller has nothing left to report.
bool Refuse(Server& s) {
  ReplyAccessDenied(s);
  return false;
}

// Channel operators and moderators.
bool MayManage(Server& s, const TChannel& ch) {
  // The user is null when a linked server speaks in its own name, and such a request is refused
  // here. Handler_ChannelBanAdd therefore tests for that case before it calls this.
  const TOnlineUser* u = s.current.user;
  if (u && (ch.IsOperator(*u) || u->Level >= kLevelModerator)) return true;
  return Refuse(s);
}

// There is no separate level test as in MayManage: TChannel::IsOperator alone decides. A true
// result also proves that s.current.user is set, which the kick, operator message, emote and voice
// handlers rely on when they dereference it.
bool IsChannelOperator(Server& s, const TChannel& ch) {
  if (s.current.user && ch.IsOperator(*s.current.user)) return true;
  return Refuse(s);
}

// The requester's level reaches (`above`: exceeds) the channel's.
bool LevelReaches(Server& s, const TChannel& ch, bool above) {
  // A request without a user counts as level 0. Equality is what `above` changes: a requester
  // whose level equals the channel's may set its limit or modes, but may not clear it.
  const uint8_t level = s.current.user ? s.current.user->Level : 0;
  if (above ? level > ch.Level : level >= ch.Level) return true;
  return Refuse(s);
}

bool ModeratorOrAbove(Server& s) { return CheckLevel(s, "", kLevelModerator); }

void ChannelStaffNotice(Server& s, const std::string& text) { NotifyStaff(s, 404, kStaffChannel, text, true); }

// A channel notice to every local member, the requester named as each member may see it.
void TellMembers(Server& s, TChannel& ch, const std::function<std::string(const std::string& shown)>& text) {
  // Dereferences the current user, so the handler must have made sure there is one. The text comes
  // from a callback because ShownName depends on the reader, and two members may have to see
  // different names for the same requester.
  const TOnlineUser& requester = *s.current.user;
  ch.ForEachLocalMember([&](TOnlineUser& m) { ch.Notice(s, &m, text(ShownName(requester, m))); });
}

// A notice to a local target: in the channel when it is a member, as 404 otherwise.
void TellTarget(Server& s, TChannel& ch, TOnlineUser* target, const std::string& text) {
  // Null and remote targets are skipped, so callers can hand over the result of an OnlineUsers
  // lookup without testing it.
  if (!target || !target->IsLocal()) return;
  if (ch.IsMember(*target)) return ch.Notice(s, target, text);
  SendToUser(s, target, 404, text);
}

// Every member leaves, first member first.
void EmptyChannel(Server& s, TChannel& ch) {
  while (!ch.Members.empty()) ch.Part(s, *ch.Members.front());
}

// The nicks after field 1 of a list command, each checked as a nick first.
template <typename Fn>
void ForEachNick(Server& s, Fn&& fn) {
  // Starts at 1 because args[0] is the channel. A bad nick is answered and skipped, and the nicks
  // after it are still handled.
  for (size_t i = 1; i < s.current.args.size(); ++i) {
    const std::string nick = s.current.args[i];
    if (!IsValidNick(nick, false, s.settings.levels)) {
      ReplyError(s, s.messages.Msg1(msg::INVALIDNICK2, nick), true);
      continue;
    }
    // The user pointer is null for a nick that is not online. The callback still runs, so offline
    // nicks can be put on the lists and taken off them.
    fn(nick, s.users->OnlineUsers.Find(nick));
  }
}

// Null gives false, so an offline nick is never taken for staff, whatever level its owner would
// have when online.
bool IsStaff(const TOnlineUser* u) { return u && u->Level >= kLevelModerator; }

}  // namespace

// The list has two forms. Through the service each mask is a text line and "." closes the list;
// otherwise each mask is a 421 and a 420 with the channel name closes it. An empty ban list still
// gets the closing reply, so the requester can tell that the answer is complete.
void Handler_ChannelBanList(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !MayManage(s, *ch)) return;
  const bool service = ThroughService(s);
  for (const std::string& mask : ch->Bans) {
    if (service) {
      ReplyLine(s, mask);
    } else {
      ReplyToSender(s, 421, ch->Name + " " + mask);
    }
  }
  if (service) return ReplyLine(s, ".");
  ReplyToSender(s, 420, ch->Name);
}

// Serves both 422 and 8111, which differ in how the mask is made: 422 normalizes the mask as
// given, while 8111 looks up an online user and puts that user's address into the mask. The checks
// and the storing after that are common to both.
void Handler_ChannelBanAdd(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s, kBanNoChannel);
  if (!ch) return;
  // Decided before the rights test, because a linked server speaking for itself has no user whose
  // rights could be tested.
  const bool server = FromServerItself(s);
  if (!server && !MayManage(s, *ch)) return;
  const std::string& given = s.current.args[1];
  std::string mask;
  if (s.current.cmd.id == 8111) {
    TBanMask parts = SplitMask(given);
    // The address comes from the live connection, so 8111 cannot ban a nick that is offline; 422
    // has no such condition. Just the nick part of the argument is looked up.
    const TOnlineUser* target = s.users->OnlineUsers.Find(parts.nick);
    if (!target) return ReplyUserOffline(s, given);
    mask = JoinMask(parts.nick, AddressText(target->IP));
  } else {
    mask = NormalizeMask(given);
  }
  // Entries are stored blank-separated between quotes: a mask with a blank or a quote
  // would read back as other entries.
  if (!IsListEntry(mask)) return ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  // Compares the finished mask, not the argument as typed, so the test sees the same form that
  // Push stores.
  if (ch->Bans.Contains(mask, true)) return ReplyError(s, s.Msg(msg::ALREADY_BANNED), true);
  ch->Bans.Push(mask);
  // A ban that a linked server adds in its own name is stored and ends here, with no staff notice
  // and no forwarding. The notice below names a requester, and here there is none.
  if (server) return;
  ChannelStaffNotice(s, s.messages.Msg5(msg::CHBANNED, RequesterNick(s), mask, ch->Name));
  ForwardAsReceived(s);
}

void Handler_ChannelBanRemove(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s, kBanNoChannel);
  if (!ch || !MayManage(s, *ch)) return;
  const std::string& mask = s.current.args[1];
  // Remove reports whether an entry was found, so looking up and deleting are one step. When
  // nothing matched, nobody is notified and the command is not forwarded.
  if (!ch->Bans.Remove(mask, true))
    return ReplyError(s, "チャンネル入室禁止の解除に失敗しました: そのようなBanはありません", true);
  ChannelStaffNotice(s, s.messages.Msg5(msg::CHUNBANNED, RequesterNick(s), mask, ch->Name));
  ForwardAsReceived(s);
}

void Handler_ChannelBanClear(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !MayManage(s, *ch)) return;
  // Clearing an empty list is refused, so a command that changes nothing causes no staff notice
  // and no traffic to linked servers.
  if (ch->Bans.Empty()) return ReplyError(s, "Banがありません", true);
  ch->Bans.Clear();
  ChannelStaffNotice(s, "<" + RequesterNick(s) + "> " + ch->Name + "チャンネルのBanリストをクリアしました");
  ForwardAsReceived(s);
}

// Needs a moderator whose level is strictly above the channel's. The members leave first, then
// staff are told, and after that the channel itself may go.
void Handler_ChannelClear(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 1)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !LevelReaches(s, *ch, true)) return;
  // EmptyChannel loops until Members is empty, so it ends because each Part takes the front member
  // out of that list.
  EmptyChannel(s, *ch);
  ChannelStaffNotice(s, s.messages.Msg5(msg::CLEARCHANNEL, RequesterNick(s), ch->Name, SkipArgs(s.current.cmd.cmd, 1)));
  // The channel may be gone after this call, so the notice that uses ch->Name has to come before
  // it, and `ch` must not be used afterwards.
  DropIfEmpty(s, ch);
  ForwardAsReceived(s);
}

void Handler_ChannelDrop(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 1)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch) return;
  if (ch->Level != kLevelConsole && !LevelReaches(s, *ch, true)) return;
  EmptyChannel(s, *ch);
  ChannelStaffNotice(s, s.messages.Msg5(msg::DROPCHANNEL, RequesterNick(s), ch->Name, SkipArgs(s.current.cmd.cmd, 1)));
  // Removal does not depend on the channel's modes, whereas Handler_ChannelClear leaves the
  // decision to DropIfEmpty. The members have parted and the notice has read the name by now; `ch`
  // must not be used after this line.
  s.chat->channels.Remove(ch);
  ForwardAsReceived(s);
}

// The requester must reach the channel's present level as well as the new one.
void Handler_ChannelLevel(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !LevelReaches(s, *ch, false)) return;
  const std::string& given = s.current.args[1];
  // Tested before ParseLevel, so that a word which is no level is answered with INVALIDLEVEL and
  // never stored.
  if (!IsLevel(given, s.settings.levels)) return ReplyError(s, s.messages.Msg1(msg::INVALIDLEVEL, given), true);
  const uint8_t level = ParseLevel(given, s.settings.levels);
  // Setting the level the channel already has ends silently, without a notice or forwarding.
  if (level == ch->Level) return;
  // Nobody can raise a channel above their own level. A moderator may set kLevelModerator but is
  // refused any higher level.
  if (s.current.user->Level < level) return ReplyAccessDenied(s);
  ch->Level = level;
  ForwardAsReceived(s);
  const std::string levelName = LevelName(level, s.settings.levels);
  TellMembers(s, *ch, [&](const std::string& shown) { return s.messages.Msg5(msg::CHLEVEL, shown, ch->Name, levelName); });
}

void Handler_ChannelLimit(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !LevelReaches(s, *ch, false)) return;
  const std::string& given = s.current.args[1];
  // IsDigits turns away signs and other text, and the range test bounds the number, so the cast to
  // int32_t below cannot overflow. For example, "-5", "0" and "70000" all get the error reply.
  if (!IsDigits(given) || !ArgInRange(given, 2, 65535)) return ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  const auto limit = static_cast<int32_t>(ParseIntDef(given, 0));
  // An unchanged limit is dropped without a word, as with an unchanged level.
  if (limit == ch->Limit) return;
  ch->Limit = limit;
  ForwardAsReceived(s);
  TellMembers(s, *ch, [&](const std::string& shown) { return s.messages.Msg5(msg::LIMIT, shown, ch->Name, limit); });
}

// The requester must be an operator of the channel, and the target must be both online and a
// member. Either failure on the target's side gives the same "no such user" reply.
void Handler_ChannelKick(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !IsChannelOperator(s, *ch)) return;
  TOnlineUser& requester = *s.current.user;
  const std::vector<std::string>& args = s.current.args;
  TOnlineUser* target = s.users->OnlineUsers.Find(args[1]);
  if (!target || !ch->IsMember(*target)) return ReplyNoSuchUser(s);
  // A target of lower level can always be kicked, while equal levels normally refuse: a moderator
  // cannot kick a moderator. The second clause is for channel operators of level kLevelUser, who
  // could otherwise never kick a fellow user; it spares the channel's other operators.
  const bool allowed =
      target->Level < requester.Level || (requester.Level == kLevelUser && !ch->IsOperator(*target));
  if (!allowed) return ReplyAccessDenied(s);
  // Comes before the notices, so the loop below reaches the members who remain and not the one who
  // was kicked.
  ch->Part(s, *target);
  // A single reason argument is taken as parsed; with several, the raw text after the first two
  // arguments is used, which keeps the spacing. "#room bob too loud" splits into four arguments,
  // so the reason is "too loud".
  const std::string reason = args.size() == 2 ? std::string() : args.size() == 3 ? args[2] : SkipArgs(s.current.cmd.cmd, 2);
  const std::string named = s.messages.Msg5(msg::CHKICK, requester.Nick, target->Nick, ch->Name, reason);
  const std::string hidden = s.messages.Msg5(msg::CHKICK, "Operator", target->Nick, ch->Name, reason);
  // A cloaked requester appears as "Operator" to members below moderator, while moderators and
  // above still read the nick. There are just two possible texts, so both are made once before the
  // loop.
  const bool cloaked = (requester.UserFlags & kUserCloaked) != 0;
  ch->ForEachLocalMember([&](TOnlineUser& m) {
    ch->Notice(s, &m, cloaked && m.Level < kLevelModerator ? hidden : named);
  });
  // Kicking the last member can remove the channel, so this follows the last use of `ch`.
  DropIfEmpty(s, ch);
  ForwardAsReceived(s);
}

void Handler_ChannelOp(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch) return;
  // Channels at moderator level or above keep no operator list; Handler_ChannelDeop empties one
  // that is left over.
  if (ch->Level >= kLevelModerator) return ReplyError(s, s.Msg(msg::CHNOOPS), true);
  ForEachNick(s, [&](const std::string& nick, TOnlineUser* u) {
    // Staff are refused like nicks already on the list. A `return` inside this callback ends the
    // work for one nick, and ForEachNick goes on with the next.
    if (ch->Operators.Contains(nick, true) || IsStaff(u))
      return ReplyError(s, s.messages.Msg5(msg::CHANOP3, nick, ch->Name), true);
    ch->Operators.Append(LowerCase(nick));
    ChannelStaffNotice(s, s.messages.Msg5(msg::CHANOP, RequesterNick(s), nick, ch->Name));
    if (!u || !u->IsLocal()) return;
    const std::string text = s.messages.Msg1(msg::CHANOP2, ch->Name);
    if (ch->IsMember(*u)) return ch->Notice(s, u, text);
    ReplyError(s, text, true);
  });
  // Sent once for the whole list, with refused nicks still in it.
  ForwardAsReceived(s);
}

void Handler_ChannelDeop(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch) return;
  // The command is refused, yet the list is emptied, so entries from a time when the channel had a
  // lower level do not linger. This path returns before forwarding.
  if (ch->Level >= kLevelModerator) {
    ReplyError(s, s.Msg(msg::CHNOOPS), true);
    ch->Operators.Clear();
    return;
  }
  ForEachNick(s, [&](const std::string& nick, TOnlineUser* u) {
    // The order decides the answer: a nick that is not on the list gets CHANDEOP3 even when it
    // belongs to staff. A staff nick that is on the list stays there and gets CHANDEOP4.
    if (!ch->Operators.Contains(nick, true))
      return ReplyError(s, s.messages.Msg5(msg::CHANDEOP3, nick, ch->Name), true);
    if (IsStaff(u)) return ReplyError(s, s.messages.Msg1(msg::CHANDEOP4, nick), true);
    ch->Operators.Remove(nick, true);
    ChannelStaffNotice(s, s.messages.Msg5(msg::CHANDEOP, RequesterNick(s), nick, ch->Name));
    TellTarget(s, *ch, u, s.messages.Msg1(msg::CHANDEOP2, ch->Name));
  });
  ForwardAsReceived(s);
}

void Handler_ChannelOpMessage(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !IsChannelOperator(s, *ch)) return;
  const TOnlineUser& requester = *s.current.user;
  const std::string text = SkipArgs(s.current.cmd.cmd, 1);
  const bool old = s.settings.channels.old_op_say;
  // The setting chooses between two layouts. For alice writing "hi" in #room, the old one is a 404
  // reading "alice [ops/#room]: hi", the other a 403 reading "#room ops/alice hi". The name is
  // worked out per reader, since a cloaked writer may look different to each.
  ch->ForEachLocalMember([&](TOnlineUser& m) {
    if (!ch->IsOperator(m)) return;
    const std::string& shown = ShownName(requester, m);
    if (old) {
      SendToUser(s, &m, 404, shown + " [ops/" + ch->Name + "]: " + text);
    } else {
      SendToUser(s, &m, 403, ch->Name + " ops/" + shown + " " + text);
    }
  });
  ForwardAsReceived(s);
}

// A registered channel made by staff ahead of its first member; it stays when empty and is
// saved with the others.
void Handler_CreateChannel(Server& s) {
  if (!ModeratorOrAbove(s)) return;
  const ChannelSettings& cfg = s.settings.channels;
  // Built from the whole command text and not from args[0], so there is no argument count to
  // check; the test below catches a name that comes out empty or as a bare "#".
  const std::string name = NormalizeChannelName(s.current.cmd.cmd, cfg.irc_style, cfg.lower_case);
  if (name.empty() || name == "#") return ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
  // An existing channel ends the command silently: its modes stay as they are and nothing is
  // forwarded.
  if (s.chat->channels.Find(name)) return;
  // The limit binds local requesters. A creation arriving over a link is accepted even when this
  // server is full, so the channel exists on both sides.
  if (static_cast<int64_t>(s.chat->channels.Count()) >= cfg.max_channels_total && IsLocalRequester(s))
    return ReplyError(s, s.Msg(msg::CHANNELLIMIT), true);
  auto channel = std::make_unique<TChannel>(name);
  channel->Modes = kChannelRegistered;
  s.chat->channels.Add(std::move(channel));
  const TOnlineUser& requester = *s.current.user;
  // Staff are notified by the requester's own server; a server that receives the forwarded command
  // creates the channel without this notice.
  if (requester.IsLocal())
    ChannelStaffNotice(s, s.messages.Msg5(msg::CHCREATED, LevelName(requester.Level, s.settings.levels),
                                          requester.Nick, name));
  ForwardAsReceived(s);
  if (s.users->ConsoleUser && s.current.user == s.users->ConsoleUser->OnlineUser)
    s.frontend().RefreshList(WindowRequest::kRefreshChannels, "");
}

// An emote for the channel's operators only.
void Handler_OpEmote(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !IsChannelOperator(s, *ch)) return;
  const TOnlineUser& requester = *s.current.user;
  std::string text = SkipArgs(s.current.cmd.cmd, 1);
  // Quotes are added unless the text already begins with one: waves becomes "waves", and an
  // already quoted text is left alone.
  if (!text.starts_with('"')) text = "\"" + text + "\"";
  const int code = s.settings.channels.old_op_say ? 404 : 824;
  ch->ForEachLocalMember([&](TOnlineUser& m) {
    if (ch->IsOperator(m)) SendToUser(s, &m, code, ch->Name + " ops/" + ShownName(requester, m) + " " + text);
  });
  ForwardAsReceived(s);
}

// Applies the mode words in order, announces the net change, then replies with the modes now set.
// With a channel name and no mode words it changes nothing and just answers with the current
// modes.
void Handler_ChannelMode(Server& s) {
  struct Mode {
    uint8_t bit;
    const char* name;
  };
  // The order of the change notice; the order of the mode reply differs.
  static constexpr Mode kModes[] = {{kChannelPrivate, "PRIVATE"},
                                    {kChannelModerated, "MODERATED"},
                                    {kChannelTopic, "TOPIC"},
                                    {kChannelRegistered, "REGISTERED"}};
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 1)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !LevelReaches(s, *ch, false)) return;
  const uint8_t before = ch->Modes;
  // Each word changes ch->Modes at once, so a later word overrides an earlier one: "+topic -topic"
  // leaves the topic bit clear. An unknown word is reported and does not stop the others.
  for (size_t i = 1; i < s.current.args.size(); ++i) {
    const std::string word = LowerCase(s.current.args[i]);
    bool known = false;
    for (const Mode& m : kModes) {
      const std::string name = LowerCase(m.name);
      if (word == "+" + name) ch->Modes |= m.bit;
      else if (word == "-" + name) ch->Modes &= static_cast<uint8_t>(~m.bit);
      else continue;
      // Reached after a match only, since the `else continue` above skips it for table entries
      // that do not fit.
      known = true;
    }
    if (!known) ReplyLine(s, s.messages.Msg1(msg::UNKNOWNCHMODE, word));
  }
  // Compares start and end, not the words given, so setting a mode that was already on is neither
  // announced nor forwarded.
  if (ch->Modes != before) {
    std::string changes;
    for (const Mode& m : kModes) {
      const bool was = before & m.bit, is = ch->Modes & m.bit;
      // Follows the table's order, not the order typed: "+topic -private", when both take effect,
      // is announced as " -PRIVATE +TOPIC".
      if (was != is) changes += std::string(is ? " +" : " -") + m.name;
    }
    ChannelStaffNotice(s, "<" + RequesterNick(s) + "> " + ch->Name + "チャンネルのモードを変更しました:" + changes);
    ForwardAsReceived(s);
  }
  // The console user's commands that arrive as kQueryClient get no mode reply. The same user
  // typing ">mode" in a channel arrives as kQueryChannel and does get one.
  const bool fromWindow = s.users->ConsoleUser && s.current.user == s.users->ConsoleUser->OnlineUser &&
                          s.current.query == kQueryClient;
  if (!IsLocalRequester(s) || fromWindow) return;
  static constexpr Mode kShown[] = {{kChannelRegistered, "+REGISTERED"},
                                    {kChannelPrivate, "+PRIVATE"},
                                    {kChannelModerated, "+MODERATED"},
                                    {kChannelTopic, "+TOPIC"}};
  std::string words;
  for (const Mode& m : kShown) {
    if (!ch->HasMode(m.bit)) continue;
    if (!words.empty()) words += ' ';
    words += m.name;
  }
  ReplyLine(s, ch->Name + "チャンネルのモードは " + (words.empty() ? "<empty>" : words));
}

void Handler_ChannelVoice(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !IsChannelOperator(s, *ch)) return;
  // Voices count only while the channel is moderated and its level is below moderator; otherwise
  // the whole command is refused before any nick is looked at.
  if (!ch->HasMode(kChannelModerated) || ch->Level >= kLevelModerator)
    return ReplyError(s, s.messages.Msg1(msg::NOMODERATE, ch->Name), true);
  const TOnlineUser& requester = *s.current.user;
  // The target is told this name, so a cloaked requester stays hidden. The channel's operators get
  // the real nick from the notice in the loop.
  const std::string shown = (requester.UserFlags & kUserCloaked) ? "Operator" : requester.Nick;
  ForEachNick(s, [&](const std::string& nick, TOnlineUser* u) {
    if (ch->Voiced.Contains(nick, true) || IsStaff(u))
      return ReplyError(s, s.messages.Msg5(msg::VOICE3, nick, ch->Name), true);
    ch->Voiced.Append(LowerCase(nick));
    // Limited to a local requester, so a server that got the command over a link does not repeat
    // the notice.
    if (requester.IsLocal()) ch->NotifyChannelOperators(s, s.messages.Msg5(msg::VOICE4, requester.Nick, nick));
    TellTarget(s, *ch, u, s.messages.Msg5(msg::VOICE, shown, ch->Name));
  });
  ForwardAsReceived(s);
}

void Handler_ChannelDevoice(Server& s) {
  if (!ModeratorOrAbove(s) || !CheckArgCount(s, 2)) return;
  TChannel* ch = NamedChannel(s);
  if (!ch || !IsChannelOperator(s, *ch)) return;
  // As in Handler_ChannelDeop, the refusal also empties the list, so old voices do not come back
  // when the channel is moderated again.
  if (!ch->HasMode(kChannelModerated) || ch->Level >= kLevelModerator) {
    ReplyError(s, s.messages.Msg1(msg::NOMODERATE, ch->Name), true);
    ch->Voiced.Clear();
    return;
  }
  const TOnlineUser& requester = *s.current.user;
  ForEachNick(s, [&](const std::string& nick, TOnlineUser* u) {
    if (!ch->Voiced.Contains(nick, true))
      return ReplyError(s, s.messages.Msg5(msg::DEVOICE3, nick, ch->Name), true);
    if (IsStaff(u)) return ReplyError(s, s.messages.Msg1(msg::DEVOICE4, nick), true);
    ch->Voiced.Remove(nick, true);
    if (requester.IsLocal()) ch->NotifyChannelOperators(s, s.messages.Msg5(msg::DEVOICE5, requester.Nick, nick));
    TellTarget(s, *ch, u, s.messages.Msg1(msg::DEVOICE, ch->Name));
  });
  ForwardAsReceived(s);
}

// Every command needs a requester whose rights can be tested, except that a linked server
// may add a channel ban in its own name.
std::span<const CommandRow> ChannelAdminCommands() {
  // The last field says whether a requester is needed; it is false just for the two ban-adding
  // rows. Handlers in the other rows may dereference s.current.user after their checks. The array
  // is static, so the returned span stays valid after the call.
  static constexpr CommandRow kRows[] = {
      {420, Handler_ChannelBanList, kFromAnywhere, true},
      {422, Handler_ChannelBanAdd, kFromAnywhere, false},
      {8111, Handler_ChannelBanAdd, kFromAnywhere, false},
      {423, Handler_ChannelBanRemove, kFromAnywhere, true},
      {424, Handler_ChannelBanClear, kFromAnywhere, true},
      {820, Handler_ChannelClear, kFromAnywhere, true},
      {10207, Handler_ChannelDrop, kFromAnywhere, true},
      {823, Handler_ChannelLevel, kFromAnywhere, true},
      {826, Handler_ChannelLimit, kFromAnywhere, true},
      {829, Handler_ChannelKick, kFromAnywhere, true},
      {10204, Handler_ChannelOp, kFromAnywhere, true},
      {10205, Handler_ChannelDeop, kFromAnywhere, true},
      {10208, Handler_ChannelOpMessage, kFromAnywhere, true},
      {8114, Handler_CreateChannel, kFromAnywhere, true},
      {8118, Handler_OpEmote, kFromAnywhere, true},
      {10209, Handler_ChannelMode, kFromAnywhere, true},
      {10211, Handler_ChannelVoice, kFromAnywhere, true},
      {10212, Handler_ChannelDevoice, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
