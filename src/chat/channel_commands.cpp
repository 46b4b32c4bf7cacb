// The channel commands of every user: join, part, public lines and emotes, topics, the
// channel and member lists, and invitations.
#include <algorithm>
#include <string>
#include <vector>

#include "chat/channel_command_line.h"
#include "chat/chat.h"
#include "chat/command_rows.h"
#include "chat/handler_support.h"
#include "chat/messages.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "net/link_port.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/packet_queue.h"
#include "users/users.h"

namespace velkor {

namespace {

// The table owns the channels and finds them without regard to case, so a pointer got from it is
// good only until the channel is removed.
TChannelTable& Channels(Server& s) { return s.chat->channels; }

// A remote user's join, relayed by its server: the name as it came, no checks.
void JoinRemote(Server& s, TOnlineUser& user) {
  const std::string& name = s.current.cmd.cmd;
  if (name.empty()) return;
  TChannel* ch = Channels(s).Find(name);
  // The limits on creating channels are not consulted here: JoinExisting and JoinNew apply the
  // limits, and only local joiners reach them.
  if (!ch) ch = Channels(s).Add(std::make_unique<TChannel>(name));
  ch->Join(s, user);
}

// Step 4 of a join: the channel exists.
void JoinExisting(Server& s, TChannel& ch, TOnlineUser& user) {
  // The order matters: level and ban are tested before the operator shortcut, so a channel
  // operator below Moderator is still stopped by either. From Moderator up, passing this line
  // already makes IsOperator true, so such users never meet the two limits further down.
  if (user.Level < ch.Level) return ReplyAccessDenied(s);
  if (user.Level < kLevelModerator && ch.IsChannelBanned(user.Nick, AddressText(user.IP))) return ReplyAccessDenied(s);
  if (ch.IsOperator(user)) return ch.Join(s, user);
  // The count is taken before the newcomer is added: with a Limit of 100 and 99 members the join
  // succeeds, with 100 it is refused. A Limit of zero or less refuses all but operators.
  if (static_cast<int64_t>(ch.Members.size()) >= ch.Limit) return ReplyError(s, s.Msg(msg::CHANNELLIMIT2), true);
  if (ChannelsOf(s, user) >= s.settings.channels.max_channels) return ReplyError(s, s.Msg(msg::CHANNELLIMIT), true);
  ch.Join(s, user);
}

// Step 5: a channel of that name does not exist yet.
void JoinNew(Server& s, const std::string& name, TOnlineUser& user) {
  const ChannelSettings& cfg = s.settings.channels;
  if (user.Level < kLevelModerator && !cfg.allow_create_channels) return ReplyError(s, s.Msg(msg::NOCREATE), true);
  // The server-wide total binds every level, while the requester's own number of channels is
  // tested only below Moderator.
  if (static_cast<int64_t>(Channels(s).Count()) >= cfg.max_channels_total ||
      (user.Level < kLevelModerator && ChannelsOf(s, user) >= cfg.max_channels))
    return ReplyError(s, s.Msg(msg::CHANNELLIMIT), true);
  // Add hands the channel to the table and returns a plain pointer to it. It must be in the table
  // before Join runs, because Join ends by counting the user's channels there.
  Channels(s).Add(std::make_unique<TChannel>(name))->Join(s, user);
}

// The text of a line or emote with its shouting turned down: for a requester below
// Moderator, an all-capital text is lower-cased and the payload rewritten to match.
void TurnDownShouting(Server& s, const std::string& channel, std::string& text, std::string& payload) {
  if (!s.settings.channels.prevent_shouting || s.current.user->Level >= kLevelModerator) return;
  // A text without letters also equals its upper-case form; lower-casing leaves it as it is.
  // "HELLO" in #chat becomes "hello" with the payload "#chat hello".
  if (text != UpperCase(text)) return;
  text = LowerCase(text);
  payload = channel + " " + text;
}

// `code` "<channel> <sender> <text>" to every local member, the sender shown as "Operator"
// to members below Moderator when cloaked; then to the servers with members, for a local
// sender.
void Deliver(Server& s, TChannel& ch, int code, const std::string& text, const std::string& payload) {
  TOnlineUser& sender = *s.current.user;
  SharedPacket named(static_cast<uint32_t>(code), ch.Name + " " + sender.Nick + " " + text);
  if (!(sender.UserFlags & kUserCloaked)) {
    ch.SendToLocalMembers(named);
  } else {
    SharedPacket hidden(static_cast<uint32_t>(code), ch.Name + " Operator " + text);
    ch.ForEachLocalMember([&](TOnlineUser& m) { m.Local->SendCmd(m.Level < kLevelModerator ? hidden : named); });
  }
  // The links get the id the command came with, the sender's real nick and the payload rather than
  // `text`, so tag removal and the length cut done here do not show in what they receive. A remote
  // sender's line stops here instead of going out to the links again.
  if (sender.IsLocal()) ch.ForwardToChannelLinks(s, s.current.cmd.id, sender.Nick + " " + payload);
}

// The channel of field 1 when the requester is one of its members.
TChannel* MemberChannel(Server& s) {
  // Callers must have passed CheckArgCount(s, 1), since args[0] is read without a test. An unknown
  // channel and a non-member both give null, and the callers then drop the command without a
  // reply.
  TChannel* ch = Channels(s).Find(s.current.args[0]);
  return ch && ch->IsMember(*s.current.user) ? ch : nullptr;
}

// A list line through a service is "[<members>] <channel>".
std::string ServiceListLine(const TChannel& ch) { return "[" + std::to_string(ch.Members.size()) + "] " + ch.Name; }

}  // namespace

void Handler_JoinChannel(Server& s) {
  TOnlineUser& user = *s.current.user;
  if (!user.IsLocal()) return JoinRemote(s, user);
  std::string name = s.current.cmd.cmd;
  // A number (or nothing) joins the channel the requester was invited to, if any.
  if (IsDigits(name)) TakeInvitations(s, user.Nick, [&name](const Invitation& e) { name = e.channel; });
  const ChannelSettings& cfg = s.settings.channels;
  // An empty result means the name was blank, longer than 32 bytes, had a second "#" or lost all
  // its characters. A number with no invitation behind it arrives here unchanged and counts as an
  // ordinary name: "5" stays "5", or becomes "#5" with irc_style.
  name = NormalizeChannelName(name, cfg.irc_style, cfg.lower_case);
  if (name.empty() || name == "#") return ReplyError(s, s.Msg(msg::INVALIDCHANNEL), true);
  // Tested before the lookup, so a muzzled user can neither enter an existing channel nor create
  // one.
  if (user.UserFlags & kUserMuzzled) return ReplyError(s, s.Msg(msg::CANTTALK), true);
  if (TChannel* ch = Channels(s).Find(name)) return JoinExisting(s, *ch, user);
  JoinNew(s, name, user);
}

void Handler_PartChannel(Server& s) {
  TChannel* ch = Channels(s).Find(s.current.cmd.cmd);
  if (!ch) return;
  ch->Part(s, *s.current.user);
  // This may destroy the channel, so `ch` must not be used after it.
  DropIfEmpty(s, ch);
}

void Handler_ChannelMessage(Server& s) {
  if (!CheckArgCount(s, 1) || s.current.query == kQueryChannel) return;
  TChannel* ch = MemberChannel(s);
  if (!ch) return;
  TOnlineUser& user = *s.current.user;
  // Two forms are carried from here on: `text` is what local members will see, `payload` is what
  // the links will get.
  std::string text = SkipArgs(s.current.cmd.cmd, 1);
  std::string payload = s.current.cmd.cmd;
  TurnDownShouting(s, s.current.args[0], text, payload);
  // Only a line straight from a client can be a command; a relayed ">" line is delivered as plain
  // text. The branch comes before the muzzle and moderation tests, so those do not apply to
  // commands.
  if (!text.empty() && text[0] == '>' && s.current.query == kQueryClient) {
    s.current.query = kQueryChannel;
    s.current.channel = ch->Name;
    return RunChannelCommand(s, text);
  }
  if (user.IsLocal()) {
    // In a moderated channel operators may speak without being on the Voiced list. A remote user's
    // line skips these tests.
    const bool voiced = ch->IsOperator(user) || ch->Voiced.Contains(user.Nick, true);
    if ((user.UserFlags & kUserMuzzled) || (ch->HasMode(kChannelModerated) && !voiced))
      return ReplyError(s, s.Msg(msg::CANTTALK), true);
  }
  if (s.settings.channels.block_cqex_chat) text = RemoveFormattingTags(text);
  // The clamp matters: a negative setting cast straight to size_t would become a huge length and
  // disable the cut.
  text = CutText(text, static_cast<size_t>(std::max(0, s.settings.channels.max_chat_message)));
  if (user.IsLocal() && !PassesFloodCheck(s, *ch, user, text)) return;
  // Commands 402 and 403 both reach the local members as 403, while the links get the id that was
  // received.
  Deliver(s, *ch, 403, text, payload);
  s.chat->counters.channel_lines++;
}

void Handler_ChannelEmote(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TOnlineUser& user = *s.current.user;
  if (user.IsLocal() && (user.UserFlags & kUserMuzzled)) return ReplyError(s, s.Msg(msg::CANTTALK), true);
  TChannel* ch = MemberChannel(s);
  if (!ch) return;
  const std::vector<std::string>& args = s.current.args;
  // With three or more fields the text has several words, so the raw rest of the line is used;
  // args[1] would hold only the first of them.
  std::string text = args.size() == 1   ? std::string()
                     : args.size() == 2 ? args[1]
                                        : SkipArgs(s.current.cmd.cmd, 1);
  // The quotes make even an absent text a field of its own, "".
  text = "\"" + text + "\"";
  if (s.settings.channels.block_cqex_chat) text = RemoveFormattingTags(text);
  text = CutText(text, static_cast<size_t>(std::max(0, s.settings.channels.max_chat_message)));
  std::string payload = s.current.cmd.cmd;
  TurnDownShouting(s, args[0], text, payload);
  if (user.IsLocal() && !PassesFloodCheck(s, *ch, user, text)) return;
  Deliver(s, *ch, 824, text, payload);
  s.chat->counters.channel_lines++;
}

void Handler_ChannelTopic(Server& s) {
  // A topic from a server with no user behind it is applied without rights checks and is not
  // forwarded.
  if (s.current.query == kQueryServer && !s.current.user) {
    if (!CheckArgCount(s, 2)) return;
    if (TChannel* ch = Channels(s).Find(s.current.args[0])) ch->SetTopic(SkipArgs(s.current.cmd.cmd, 1));
    return;
  }
  if (!s.current.user || !CheckArgCount(s, 1)) return;
  TChannel* ch = Channels(s).Find(s.current.args[0]);
  if (!ch) return;
  TOnlineUser& user = *s.current.user;
  const bool setting = s.current.args.size() >= 2;
  const std::string topic = SkipArgs(s.current.cmd.cmd, 1);
  // A non-member can only set a topic, and only from Moderator up; asking for the topic from
  // outside gets no answer.
  if (!ch->IsMember(user)) {
    if (user.Level < kLevelModerator || !setting) return;
    ch->SetTopic(topic);
    return ForwardAsReceived(s);
  }
  if (!setting) return ReplyToSender(s, 410, ch->Name + " " + ch->Topic);
  // kChannelTopic opens the topic to every member; without it only operators may change it.
  if (!ch->IsOperator(user) && !ch->HasMode(kChannelTopic)) return ReplyAccessDenied(s);
  ch->SetTopic(topic);
  // The notice reads ch->Topic after SetTopic, so staff see the cleaned text. It goes out even
  // when the topic was the same as before, a case in which SetTopic tells the members nothing.
  NotifyStaff(s, 404, kStaffChannel,
              s.messages.Msg5(msg::CHANNELS_MSG_CHTOPIC, LevelName(user.Level, s.settings.levels), user.Nick, ch->Name,
                              ch->Topic),
              true);
  ForwardAsReceived(s);
}

void Handler_ChannelList(Server& s) {
  const TOnlineUser& user = *s.current.user;
  const bool service = ThroughService(s);
  for (const auto& ch : Channels(s)) {
    if (ch->HasMode(kChannelPrivate) && user.Level < kLevelModerator) continue;
    // Unlike the private mode, the level test also applies to Moderators and above.
    if (user.Level < ch->Level) continue;
    if (service) {
      ReplyLine(s, ServiceListLine(*ch));
    } else {
      ReplyToSender(s, 618, ch->Name + " " + std::to_string(ch->Members.size()) + " " + ch->Topic);
    }
  }
  if (service) return ReplyLine(s, ".");
  // An empty 617 closes the list, even when no channel was listed; a service gets "." instead.
  ReplyToSender(s, 617, "");
}

void Handler_ChannelListAll(Server& s) {
  const bool service = ThroughService(s);
  // No channel is left out here, whatever its mode or level. The fields after the name are
  // members, private flag, level, limit and topic, so a private channel with 3 members, level 1
  // and limit 100 starts "#chat 3 1 1 100".
  for (const auto& ch : Channels(s)) {
    if (service) {
      ReplyLine(s, ServiceListLine(*ch));
      continue;
    }
    ReplyToSender(s, 828,
                  ch->Name + " " + std::to_string(ch->Members.size()) + (ch->HasMode(kChannelPrivate) ? " 1 " : " 0 ") +
                      std::to_string(ch->Level) + " " + std::to_string(ch->Limit) + " " + QuoteArg(ch->Topic));
  }
  if (service) return ReplyLine(s, ".");
  ReplyToSender(s, 827, "");
}

void Handler_ChannelUsers(Server& s) {
  if (!CheckArgCount(s, 1)) return;
  TChannel* ch = Channels(s).Find(s.current.args[0]);
  if (!ch) return ReplyError(s, s.Msg(msg::NO_SUCH_CHANNEL), true);
  const TOnlineUser& user = *s.current.user;
  // Below Moderator, both membership and the channel's level are required; from Moderator up
  // neither is.
  if (user.Level < kLevelModerator && (!ch->IsMember(user) || user.Level < ch->Level)) return ReplyAccessDenied(s);
  for (TOnlineUser* m : ch->Members) {
    if ((m->UserFlags & kUserCloaked) && user.Level < kLevelModerator) continue;
    ReplyToSender(s, 825,
                  ch->Name + " " + m->Nick + " " + std::to_string(m->SharedCount) + " " + std::to_string(m->Speed));
  }
  ReplyToSender(s, 830, "");
}

void Handler_ChannelInvite(Server& s) {
  if (!CheckArgCount(s, 2)) return;
  std::vector<std::string>& args = s.current.args;
  // 10210 carries its two fields the other way round. After the swap args[0] is the invitee and
  // args[1] the channel for both ids; cmd.cmd keeps its received order, which still fits the id
  // when it is relayed below.
  if (s.current.cmd.id == 10210) std::swap(args[0], args[1]);
  TChannel* ch = Channels(s).Find(args[1]);
  if (!ch) return ReplyError(s, s.Msg(msg::NO_SUCH_CHANNEL), true);
  TOnlineUser& user = *s.current.user;
  if (user.Level < kLevelModerator && !ch->IsMember(user)) return ReplyAccessDenied(s);
  if (user.Level < ch->Level) return ReplyAccessDenied(s);
  TOnlineUser* invitee = s.users->OnlineUsers.Find(args[0]);
  if (!invitee) return ReplyNoSuchUser(s);
  if (ch->IsMember(*invitee)) return ReplyError(s, s.messages.Msg5(msg::CHJOINED, invitee->Nick, ch->Name), true);
  // A remote invitee is left to its own server, and only a local requester's invitation is passed
  // on, so a relayed one is not sent out again.
  if (!invitee->IsLocal()) {
    if (user.IsLocal())
      SendToNetworkServer(s, invitee->Server, s.current.cmd.id, user.Nick + " " + s.current.cmd.cmd);
    return;
  }
  // Earlier invitations of this user are taken out first, so a join by number finds just the
  // newest one.
  TakeInvitations(s, invitee->Nick);
  s.chat->invitations.push_back({s.NowTick, ch->Name, invitee->Nick});
  SendToUser(s, invitee, 404, s.messages.Msg5(msg::INVITE, ch->Name, user.Nick));
  // SetTopic and the constructor turn double quotes into backquotes, so the topic cannot end its
  // quoted field early.
  SendToUser(s, invitee, 430, user.Nick + " " + ch->Name + " \"" + ch->Topic + "\" 0 0");
}

void Handler_ChannelInviteDecline(Server& s) {
  if (IsLocalRequester(s)) TakeInvitations(s, s.current.user->Nick);
}

std::span<const CommandRow> ChannelCommands() {
  // 410 is the one row with false, and its handler is the one that tests s.current.user for null,
  // because a server may send a topic without a user.
  static constexpr CommandRow kRows[] = {
      {400, Handler_JoinChannel, kFromAnywhere, true},
      {401, Handler_PartChannel, kFromAnywhere, true},
      {402, Handler_ChannelMessage, kFromAnywhere, true},
      {403, Handler_ChannelMessage, kFromAnywhere, true},
      {824, Handler_ChannelEmote, kFromAnywhere, true},
      {410, Handler_ChannelTopic, kFromAnywhere, false},
      {617, Handler_ChannelList, kFromAnywhere, true},
      {827, Handler_ChannelListAll, kFromAnywhere, true},
      {830, Handler_ChannelUsers, kFromAnywhere, true},
      {430, Handler_ChannelInvite, kFromAnywhere, true},
      {10210, Handler_ChannelInvite, kFromAnywhere, true},
      {432, Handler_ChannelInviteDecline, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
