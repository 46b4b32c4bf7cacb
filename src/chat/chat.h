// The chat folder's face: channels with their file, the channel commands and channel
// administration, private messages, hotlists and ignore lists, the service nicknames and
// the channel command line, and what the server start and the worker loop call of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/channels.h"
#include "net/commands.h"

namespace velkor {

class Server;
struct TOnlineUser;

// A pending channel invitation: who was invited where, and when (tick).
struct Invitation {
  uint32_t tick = 0;
  std::string channel;
  std::string nick;
};

// What chat counts since the start, for the operator's monitoring; the channel and
// message commands add to it as they deliver.
struct ChatCounters {
  uint64_t channel_lines = 0;     // lines (402) and emotes (824) delivered to a channel
  uint64_t private_messages = 0;  // private messages (205) delivered to a local user
};

// The chat folder's state. One ChatState belongs to the Server (member `chat`); worker
// thread only.
struct ChatState {
  TChannelTable channels;
  // At most one per nick; entries older than an hour go whenever the list is walked.
  std::vector<Invitation> invitations;
  // The ">server" sub-commands of the channel command line, which belong to the links
  // (wired by the server; empty: the line does nothing).
  std::function<void(Server&, std::string_view rest)> server_subcommand;
  ChatCounters counters;
};

// The rows of every command this folder handles.
void AddChatCommands(CommandTable& table);

// "channels" and the channels' messages of the day ("chmotd." files).
void LoadChannels(Server& s);
bool SaveChannels(Server& s);
// Window request: reload one channel's message of the day from its file.
void ReloadChannelMotd(Server& s, const std::string& channel);
// The operator's new message of the day for a channel: written to its file (the channel need
// not exist), then loaded into the channel when there is one. False when the file could not
// be written; the channel then keeps what its file held before.
bool SaveChannelMotdText(Server& s, const std::string& channel, const std::vector<std::string>& lines);

// The number of channels.
int ChannelCount(const Server& s);

// The user leaves every channel it is in, from the last channel of the table to the first;
// channels left empty that are not registered go. Every path that takes a user out of the
// online table (its departure, a kick of a remote user, a dropped link) calls this first.
void RemoveFromAllChannels(Server& s, TOnlineUser& user);

// Calls fn(channel name, member, member is a channel operator) for every member of every
// channel `user` is in (the user itself included). `fn` may send but must not change who is
// in which channel.
void ForEachChannelMember(Server& s, const TOnlineUser& user,
                          const std::function<void(const std::string& channel, TOnlineUser& member,
                                                   bool channelOperator)>& fn);

// The channels field of a whois answer: the name of every channel the user is in, each
// followed by a blank, in table order ("" when none).
std::string ChannelListOf(Server& s, const TOnlineUser& user);

}  // namespace velkor
