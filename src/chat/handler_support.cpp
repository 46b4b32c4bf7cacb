/*
 * Supplies the channel handlers with their shared steps, which read the requester and command from
 * `s.current` and keep their state in the invitation list, each channel's RecentLines and the
 * user's flags. The flood check works on a ten-second window of lines per channel and ends in a
 * warning or a muzzle that the links are told about.
 */
#include "chat/handler_support.h"

#include <algorithm>

#include "chat/chat.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "net/link_port.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr uint32_t kInvitationLife = 3600000;  // ms
constexpr uint32_t kFloodWindow = 10000;       // ms

}  // namespace

bool IsLocalRequester(const Server& s) { return s.current.user && s.current.user->IsLocal(); }

// A range test, so it relies on the query values between kQueryOperServ and kQueryChannel being
// consecutive.
bool ThroughService(const Server& s) { return s.current.query >= kQueryOperServ && s.current.query <= kQueryChannel; }

void ReplyLine(Server& s, const std::string& text) { ReplyError(s, text, false); }

void ForwardAsReceived(Server& s) {
  if (!IsLocalRequester(s)) return;
  ForwardToServers(s, s.current.cmd.id, s.current.user->Nick, s.current.cmd.cmd);
}

std::string RequesterNick(const Server& s) { return s.current.user ? s.current.user->Nick : std::string(); }

void TakeInvitations(Server& s, std::string_view nick, const std::function<void(const Invitation&)>& take) {
  std::vector<Invitation>& list = s.chat->invitations;
  // Walking backwards keeps the remaining indices right after an erase. `take` runs while its
  // entry is still in the list and must not change the list; entries of `nick` are handed over
  // whatever their age.
  for (size_t i = list.size(); i-- > 0;) {
    const Invitation& e = list[i];
    if (SameText(e.nick, nick)) {
      if (take) take(e);
    } else if (TickDiff(s.NowTick, e.tick) <= kInvitationLife) {
      continue;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool PassesFloodCheck(Server& s, TChannel& ch, TOnlineUser& user, const std::string& text) {
  const ChannelSettings& cfg = s.settings.channels;
  if (user.Level >= kLevelModerator || !cfg.flood_enable) return true;
  auto& lines = ch.RecentLines;
  lines.push_back({s.NowTick, user.Nick, text});
  // Lines fall out of the window oldest first, so the old ones are all at the front.
  while (!lines.empty() && TickDiff(s.NowTick, lines.front().tick) > kFloodWindow) lines.pop_front();
  int all = 0, same = 0;
  for (const RecentLine& l : lines) {
    if (l.nick != user.Nick) continue;
    all++;
    if (l.text == text) same++;
  }
  auto dropOwn = [&] {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const RecentLine& l) { return l.nick == user.Nick; }),
                lines.end());
  };
  TLocalUser* c = user.Local;
  // The new line is already counted. With flood_same 3 and flood_repeat 5, a fourth equal line
  // muzzles at once, while a sixth mixed line first earns a warning, is delivered and restarts the
  // count.
  if (same <= cfg.flood_same) {
    if (all <= cfg.flood_repeat) return true;
    if (cfg.flood_warning && c && !c->Has(TLocalUser::kFloodWarned)) {
      c->Set(TLocalUser::kFloodWarned);
      ch.Notice(s, &user, s.Msg(msg::FLOODWARN));
      dropOwn();
      return true;
    }
  }
  // Flood: the line is not delivered and the user is muzzled.
  dropOwn();
  // Clearing the mark gives the user a fresh warning before a later muzzle for mixed lines.
  if (c) c->Clear(TLocalUser::kFloodWarned);
  ch.Notice(s, &user, s.Msg(msg::FLOODMUZZLE1));
  const std::string others = s.messages.Msg1(msg::FLOODMUZZLE2, user.Nick);
  ch.ForEachLocalMember([&](TOnlineUser& m) {
    if (&m != &user) ch.Notice(s, &m, others);
  });
  user.UserFlags |= kUserMuzzled;
  ForwardToServers(s, 8028, ch.Name + " " + user.Nick, "");
  AnnounceUserToLinks(s, user);
  return false;
}

}  // namespace velkor
