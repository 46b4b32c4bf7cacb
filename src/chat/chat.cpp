#include "chat/chat.h"

namespace velkor {

// Channels, messages and services are not built yet: the folder has no commands, no file
// and no members to remove.
void AddChatCommands(CommandTable&) {}
void LoadChannels(Server&) {}
void SaveChannels(Server&) {}
void ReloadChannelMotd(Server&, const std::string&) {}
void RemoveFromAllChannels(Server&, TOnlineUser&) {}
int ChannelCount(const Server&) { return 0; }
void ForEachChannelMember(Server&, const TOnlineUser&,
                          const std::function<void(const std::string&, TOnlineUser&, bool)>&) {}

}  // namespace velkor
