#include "chat/chat.h"

#include "chat/message_rows.h"

namespace velkor {

void AddChatCommands(CommandTable& table) {
  table.Add(MessageCommands());
  table.Add(HotlistCommands());
  table.Add(IgnoreListCommands());
}

// Channels are not built yet: the folder has no channel file and no members to remove, and
// nobody is in a channel.
void LoadChannels(Server&) {}
void SaveChannels(Server&) {}
void ReloadChannelMotd(Server&, const std::string&) {}
void RemoveFromAllChannels(Server&, TOnlineUser&) {}
int ChannelCount(const Server&) { return 0; }
void ForEachChannelMember(Server&, const TOnlineUser&,
                          const std::function<void(const std::string&, TOnlineUser&, bool)>&) {}
std::string ChannelListOf(Server&, const TOnlineUser&) { return {}; }

}  // namespace velkor
