// The chat folder's face: channels with their file, the channel commands and channel
// administration, private messages, hotlists and ignore lists, the service nicknames and
// the channel command line, and what the server start and the worker loop call of them.
#pragma once

#include <functional>
#include <string>

#include "net/commands.h"

namespace velkor {

class Server;
struct TOnlineUser;

// The chat folder's state. One ChatState belongs to the Server (member `chat`); worker
// thread only.
struct ChatState {};

// The rows of every command this folder handles.
void AddChatCommands(CommandTable& table);

// "channels" and the channels' messages of the day ("chmotd." files).
void LoadChannels(Server& s);
void SaveChannels(Server& s);
// Window request: reload one channel's message of the day from its file.
void ReloadChannelMotd(Server& s, const std::string& channel);

// The number of channels.
int ChannelCount(const Server& s);

// The user leaves every channel it is in (its departure, or a kick).
void RemoveFromAllChannels(Server& s, TOnlineUser& user);

// Calls fn(channel name, member, member is a channel operator) for every member of every
// channel `user` is in (the user itself included).
void ForEachChannelMember(Server& s, const TOnlineUser& user,
                          const std::function<void(const std::string& channel, TOnlineUser& member,
                                                   bool channelOperator)>& fn);

// The names of the channels `user` is a member of, each followed by a blank (whois).
std::string ChannelListOf(Server& s, const TOnlineUser& user);

}  // namespace velkor
