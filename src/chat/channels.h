// Channels: the named chat rooms, the table that owns them, the rule that turns a requested
// name into a channel name, joining and leaving with every message they send, and the
// texts a channel keeps (topic, operators, voiced nicks, bans, message of the day).
//
// The table owns its TChannel records. A channel's `Members` point at records of the online
// table without owning them: whoever removes a user from the online table first takes it
// out of every channel (RemoveFromAllChannels, chat/chat.h), or a member would dangle.
// Worker thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/string_queue.h"

namespace velkor {

class Server;
class SharedPacket;
class TServer;
struct TOnlineUser;

// Modes of a channel.
inline constexpr uint8_t kChannelRegistered = 1;  // saved to "channels"; kept when empty
inline constexpr uint8_t kChannelPrivate = 2;     // left out of the plain list below Moderator
inline constexpr uint8_t kChannelModerated = 4;   // only operators and voiced users talk
inline constexpr uint8_t kChannelTopic = 8;       // any member may set the topic

// One recent line of a channel, for flood control.
struct RecentLine {
  uint32_t tick = 0;
  std::string nick;
  std::string text;
};

class TChannel {
 public:
  // A new channel with the default topic, limit, level and message of the day.
  explicit TChannel(std::string name);

  std::string Name;
  std::string Topic;
  int32_t Limit = 100;
  uint8_t Level = 1;
  std::vector<TOnlineUser*> Members;  // join order; not owned
  TStringQueue Operators;             // lower-cased nicks
  TStringQueue Voiced;                // lower-cased nicks
  TStringQueue Bans;                  // "nick!ip" masks, lower-cased, newest first
  TStringQueue Motd;
  std::deque<RecentLine> RecentLines;  // oldest first
  uint8_t Modes = 0;

  bool HasMode(uint8_t mode) const { return (Modes & mode) != 0; }
  // Below Moderator: the nick is in Operators. From Moderator up: the user's level reaches
  // the channel's.
  bool IsOperator(const TOnlineUser& user) const;
  bool IsMember(const TOnlineUser& user) const;
  // A ban entry whose nick part (when not "*") matches the nick or whose address part (when
  // not "*") matches the dotted address. A mask that cannot be matched matches nothing.
  bool IsChannelBanned(std::string_view nick, std::string_view ip) const;

  // The operations below send their messages through `s` (this channel's members, the
  // joiner, the links).
  // Adds the user with every message of a join; nothing for a member.
  void Join(Server& s, TOnlineUser& user);
  // Removes the user with every message of a part; nothing for a non-member. Whether an
  // empty channel goes away is the caller's decision (DropIfEmpty).
  void Part(Server& s, TOnlineUser& user);
  // Stores a changed topic (made safe first, see SafeTopic) and tells the local members.
  void SetTopic(std::string_view text);
  // A channel notice (403 "<channel> Server <text>") to every member that is an operator.
  void NotifyChannelOperators(Server& s, const std::string& text);
  // A command for the servers that carry members of this channel: none, the one, or all.
  void ForwardToChannelLinks(Server& s, int code, const std::string& data);
  // 403 "<channel> Server <text>" to one user.
  void Notice(Server& s, TOnlineUser* user, const std::string& text);
  // The packet to every local member that `want` accepts (every one without it): framed
  // once per byte order and shared by the members' queues.
  void SendToLocalMembers(SharedPacket& packet, const std::function<bool(const TOnlineUser&)>& want = {});
  // Members that are local users (the console user included).
  template <typename Fn>
  void ForEachLocalMember(Fn&& fn) const {
    for (TOnlineUser* m : Members)
      if (IsLocalMember(*m)) fn(*m);
  }

 private:
  static bool IsLocalMember(const TOnlineUser& m);
};

// The channel table, in the order channels were added. Lookup compares names lower-cased.
class TChannelTable {
 public:
  TChannel* Find(std::string_view name) const;
  // Appends the channel (its name must not be in the table) and returns it.
  TChannel* Add(std::unique_ptr<TChannel> channel);
  // Removes and frees the channel; nothing for one the table does not hold.
  void Remove(TChannel* channel);
  size_t Count() const { return list_.size(); }
  TChannel& At(size_t index) const { return *list_[index]; }
  void Clear();

  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  std::vector<std::unique_ptr<TChannel>> list_;
  std::unordered_map<std::string, TChannel*> by_name_;  // lower-cased name
};

// The requested name made a channel name, or empty when it cannot be one. `ircStyle` puts
// a "#" in front of every name; `lowerCase` lower-cases it.
std::string NormalizeChannelName(std::string_view requested, bool ircStyle, bool lowerCase);

// The seven lines of a new channel's message of the day.
void DefaultChannelMotd(const std::string& name, TStringQueue& motd);

// A topic as it is stored: double quotes become backquotes and line breaks blanks, so that
// it can stand between quotes in the "channels" file and in link payloads and read back as
// it is.
std::string SafeTopic(std::string_view text);
// A ban mask or nick that may be stored in a channel list: not empty, no blank, control byte
// or double quote (entries are written blank-separated between quotes).
bool IsListEntry(std::string_view text);

// Channels of the table that hold the user.
int ChannelsOf(const Server& s, const TOnlineUser& user);
// Sets or clears the user's chatting flag by whether any channel holds it.
void UpdateChatting(Server& s, TOnlineUser& user);
// Removes the channel from the table when it has no members and is not registered; true
// when it was removed (the pointer is then gone).
bool DropIfEmpty(Server& s, TChannel* channel);

// The name of the server a user is on, as channel notices show it.
std::string HomeServerAlias(const Server& s, const TOnlineUser& user);
// The name a text shows for the sender to a reader: "Operator" for a cloaked sender when the
// reader is below Moderator.
const std::string& ShownName(const TOnlineUser& sender, const TOnlineUser& reader);

}  // namespace velkor
