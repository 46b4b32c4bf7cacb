/*
 * Gathers the folder's command rows and answers which channels a user is in. Membership is found
 * by scanning the whole channel table and asking each channel: in table order for the walks that
 * only read, backwards for leaving.
 */
#include "chat/chat.h"

#include "chat/command_rows.h"
#include "chat/message_rows.h"
#include "server/server.h"
#include "users/users.h"

namespace velkor {

void AddChatCommands(CommandTable& table) {
  table.Add(MessageCommands());
  table.Add(HotlistCommands());
  table.Add(IgnoreListCommands());
  table.Add(ChannelCommands());
  table.Add(ChannelAdminCommands());
}

int ChannelCount(const Server& s) { return static_cast<int>(s.chat->channels.Count()); }

void RemoveFromAllChannels(Server& s, TOnlineUser& user) {
  TChannelTable& table = s.chat->channels;
  // Backwards, because DropIfEmpty may take the channel at `i` out of the table: the entries that
  // then shift down have already been visited.
  for (size_t i = table.Count(); i-- > 0;) {
    TChannel* ch = &table.At(i);
    if (!ch->IsMember(user)) continue;
    ch->Part(s, user);
    DropIfEmpty(s, ch);
  }
  user.UserFlags &= ~kUserChatting;
}

std::string ChannelListOf(Server& s, const TOnlineUser& user) {
  std::string out;
  for (const auto& ch : s.chat->channels) {
    if (!ch->IsMember(user)) continue;
    out += ch->Name;
    out += ' ';
  }
  return out;
}

void ForEachChannelMember(Server& s, const TOnlineUser& user,
                          const std::function<void(const std::string&, TOnlineUser&, bool)>& fn) {
  for (const auto& ch : s.chat->channels) {
    if (!ch->IsMember(user)) continue;
    for (TOnlineUser* m : ch->Members) fn(ch->Name, *m, ch->IsOperator(*m));
  }
}

}  // namespace velkor
