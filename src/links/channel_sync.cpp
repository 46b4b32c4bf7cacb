// The channels of the network as the links carry them: a channel's attributes (8008), its
// voiced users (8009) and operators (8010), a flood muzzle's notice (8028), an invitation
// waiting for a local user (8002), and the channels of the state exchange.
//
// Members travel as the joins of their users (400, run for the remote user); a channel a
// server learns of through a member's join is created by that join.
#include <algorithm>
#include <optional>

#include "chat/chat.h"
#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr uint32_t kInvitationLife = 3600000;

// The fields channel, nick, handle, on, confirm of 8009 and 8010.
std::string RoleRecord(const Server& s, const TChannel& ch, const std::string& nick, const char* confirm) {
  return ch.Name + " " + nick + " " + std::to_string(s.settings.server_handle) + " 1 " + confirm;
}

// The display name of the server of a handle (our own for ours).
std::string ServerOfHandle(const Server& s, std::string_view handle) {
  std::optional<int64_t> h = ParseInt(handle);
  const TServer* server = h && *h != s.settings.server_handle ? FindServerByHandle(s, static_cast<int32_t>(*h)) : nullptr;
  return DisplayName(s, server);
}

// The channel and the member a role command names; null when either is missing.
TChannel* MemberChannel(Server& s, const std::vector<std::string>& f, TOnlineUser*& member) {
  TChannel* ch = s.chat->channels.Find(f[0]);
  member = s.users->OnlineUsers.Find(f[1]);
  if (!ch || !member || !ch->IsMember(*member)) return nullptr;
  return ch;
}

// 8008's override is the hub's word while it hands us the network: from the server that
// accepted our link, during its state exchange.
bool MayOverride(const Server& s, const TServer& origin) {
  return origin.Direct() && !origin.Hub && origin.StateExchange && TickDiff(s.NowTick, origin.Mark) < 60000;
}

std::string AttributeRecord(const TChannel& ch, bool override) {
  return ch.Name + (override ? " 1 " : " 0 ") + QuoteArg(ch.Topic) + " " + std::to_string(ch.Limit) + " " +
         std::to_string(ch.Level) + " " + std::to_string(ch.Modes & 15);
}

}  // namespace

void Handler_SrvChannelAttributes(Server& s) {
  TServer* origin = s.links->CurrentServer;
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 5) return;
  const std::optional<int64_t> limit = ParseInt(f[3]);
  const std::optional<int64_t> level = ParseInt(f[4]);
  const std::optional<int64_t> modes = ParseInt(f[5]);
  auto apply = [&](TChannel& ch) {
    if (limit && *limit >= 0 && *limit <= 65535) ch.Limit = static_cast<int32_t>(*limit);
    if (level && *level >= 0 && *level <= kLevelConsole) ch.Level = static_cast<uint8_t>(*level);
    if (modes) ch.Modes = static_cast<uint8_t>(*modes & 15);
  };
  if (TChannel* ch = s.chat->channels.Find(f[0])) {
    if (f[1] != "1" || !MayOverride(s, *origin)) return;
    ch->SetTopic(f[2]);
    apply(*ch);
    return;
  }
  // A name that could not stand in the channel file or in a payload is no channel.
  if (!IsListEntry(f[0])) return;
  auto created = std::make_unique<TChannel>(f[0]);
  created->Topic = SafeTopic(f[2]);
  apply(*created);
  s.chat->channels.Add(std::move(created));
  s.links->SendToAll(s, 8003, ForwardPayload(s, 8008, "", s.current.cmd.cmd), origin);
}

void Handler_SrvChannelVoice(Server& s) {
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 4) return;
  TOnlineUser* member = nullptr;
  TChannel* ch = MemberChannel(s, f, member);
  if (!ch || !ch->HasMode(kChannelModerated)) return;
  const bool voiced = ch->Voiced.Contains(member->Nick, true);
  if (f[3] == "1") {
    if (voiced) return;
    ch->Voiced.Append(LowerCase(member->Nick));
    const std::string server = ServerOfHandle(s, f[2]);
    if (member->IsLocal()) ch->Notice(s, member, s.messages.Msg5(msg::VOICE6, server, ch->Name));
    const std::string text = s.messages.Msg5(msg::VOICE5, server, member->Nick);
    ch->ForEachLocalMember([&](TOnlineUser& m) { ch->Notice(s, &m, text); });
  } else if (voiced && f[4] == "1") {
    ForwardToServer(s, s.links->CurrentServer, 8009, "", RoleRecord(s, *ch, member->Nick, "1"));
  }
}

void Handler_SrvChannelOperator(Server& s) {
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() <= 4) return;
  TOnlineUser* member = nullptr;
  TChannel* ch = MemberChannel(s, f, member);
  if (!ch) return;
  const bool op = ch->IsOperator(*member);
  if (f[3] == "1") {
    if (op) return;
    ch->Operators.Append(LowerCase(member->Nick));
    const std::string server = ServerOfHandle(s, f[2]);
    if (member->IsLocal()) ch->Notice(s, member, s.messages.Msg5(msg::CHANNELOPERATOR, server, ch->Name));
    const std::string text = s.messages.Msg5(msg::CHANNELOPERATOR2, server, member->Nick, ch->Name);
    ch->ForEachLocalMember([&](TOnlineUser& m) {
      if (&m != member) ch->Notice(s, &m, text);
    });
  } else if (op && f[4] == "1") {
    ForwardToServers(s, 8010, "", RoleRecord(s, *ch, member->Nick, "0"), nullptr);
  }
}

void Handler_SrvFloodMuzzle(Server& s) {
  const std::vector<std::string> f = SplitArgs(s.current.cmd.cmd);
  if (f.size() < 2) return;
  TChannel* ch = s.chat->channels.Find(f[0]);
  if (!ch) return;
  const std::string text = s.messages.Msg1(msg::FLOODMUZZLE2, f[1]);
  ch->ForEachLocalMember([&](TOnlineUser& m) { ch->Notice(s, &m, text); });
}

void Handler_RemoteInvitation(Server& s) {
  const std::string nick = FirstArg(s.current.cmd.cmd);
  TOnlineUser* u = s.users->OnlineUsers.Find(nick);
  const std::string channel = SkipArgs(s.current.cmd.cmd, 1);
  if (!u || !u->IsLocal() || channel.empty()) return;
  std::vector<Invitation>& list = s.chat->invitations;
  const uint32_t now = s.NowTick;
  std::erase_if(list, [&](const Invitation& e) { return SameText(e.nick, u->Nick) || TickDiff(now, e.tick) > kInvitationLife; });
  list.push_back({now, channel, u->Nick});
}

void SendChannels(Server& s, TServer& server, bool override) {
  size_t sent = 0;
  for (const auto& channel : s.chat->channels) {
    if (server.State != LinkState::kConnected) return;
    const TChannel& ch = *channel;
    SendToServer(s, server, 8008, AttributeRecord(ch, override));
    for (const TOnlineUser* m : ch.Members) {
      ForwardToServer(s, &server, 400, m->Nick, ch.Name);
      if (m->Level < kLevelModerator && ch.IsOperator(*m)) {
        ForwardToServer(s, &server, 8010, "", RoleRecord(s, ch, m->Nick, "1"));
      } else if (ch.HasMode(kChannelModerated) && ch.Voiced.Contains(m->Nick, true)) {
        SendToServer(s, server, 8009, RoleRecord(s, ch, m->Nick, "1"));
      }
    }
    if (++sent % 20 == 0) s.Yield();
  }
}

}  // namespace velkor
