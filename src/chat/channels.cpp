/*
 * Keeps the channels and their members, tells local users and linked servers about changes, and
 * cleans the names and texts that go into them. The table owns each channel and finds it by its
 * lower-cased name, while a channel holds only plain pointers to its users, so a user has to be
 * parted before its record goes away. Join and Part change the member list, send the packets and
 * finish with UpdateChatting, which works out the user's chatting flag from the whole table. Part
 * leaves an empty channel standing; the caller follows it with DropIfEmpty, after which the
 * channel pointer may be dead.
 */
#include "chat/channels.h"

#include <algorithm>
#include <set>

#include "core/masks.h"
#include "chat/chat.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "net/link_port.h"
#include "core/text.h"
#include "net/packet_queue.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr size_t kMaxNameLength = 32;

// Spelled out in ASCII ranges so that the result does not depend on the locale and bytes above
// 0x7F are simply refused.
bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Join and Part share this format for 406, 407 and 408.
std::string MemberLine(const TChannel& ch, const TOnlineUser& u) {
  return ch.Name + " " + u.Nick + " " + std::to_string(u.SharedCount) + " " + std::to_string(u.Speed);
}

// A part of a ban entry that takes part in matching: "*" stands for everybody and is left out.
bool PartMatches(const std::string& part, std::string_view subject) {
  // IsChannelBanned needs only one part to match, so if "*" counted as a match, an entry with a
  // nick and "*" for the address would ban everybody.
  if (part == "*") return false;
  try {
    return MatchesMask(part, subject);
  } catch (const TMaskError&) {
    // A malformed mask matches nobody, and the exception does not break off the join that asked.
    return false;
  }
}

// A line of the channel's message of the day as the joiner (or a ">motd" reader) gets it.
void SendMotdLine(Server& s, const TChannel& ch, TOnlineUser& user, const std::string& line) {
  // A blank line is sent as an empty quoted text, so spacing in the message survives.
  if (line.empty()) {
    SendToUser(s, &user, 824, ch.Name + " Server \"\"");
    return;
  }
  // Lines beginning with ";" are comments of the file and are not shown.
  if (line[0] == ';') return;
  // The line travels between double quotes: its own quotes become backquotes first.
  std::string text = MotdSubstitute(s, ReplaceAll(line, "\"", "`"), &user);
  SendToUser(s, &user, 824, ch.Name + " Server \"" + text + "\"");
}

// Below Moderator the standing is announced regardless; show_operators decides only for Moderators
// and above.
bool ShowsOperator(const Server& s, const TOnlineUser& user) {
  return user.Level < kLevelModerator || s.settings.channels.show_operators;
}

// Link commands 8009 and 8010 for a User who joins as a voiced user or an operator: a remote
// joiner's own server is asked to confirm, a local joiner is announced to every link.
void AnnounceJoinRole(Server& s, const TChannel& ch, const TOnlineUser& user, int code) {
  const std::string handle = std::to_string(s.settings.server_handle);
  if (user.IsLocal()) {
    ForwardToServers(s, code, ch.Name + " " + user.Nick + " " + handle + " 1 0", "");
  } else {
    SendToNetworkServer(s, user.Server, code, ch.Name + " " + user.Nick + " " + handle + " 1 1");
  }
}

}  // namespace

// ---------------------------------------------------------------- the record

TChannel::TChannel(std::string name) : Name(std::move(name)) {
  // The body reads Name because the parameter has been moved from. SafeTopic is needed here since
  // a name relayed by a link may contain quotes.
  Topic = SafeTopic("ようこそ" + Name + "チャンネルへ！");
  DefaultChannelMotd(Name, Motd);
}

// Both tests are needed: callers use m.Local without checking it again.
bool TChannel::IsLocalMember(const TOnlineUser& m) { return m.IsLocal() && m.Local != nullptr; }

// Below Moderator only the Operators list counts. From Moderator up only the level does: a user
// under the channel's Level is no operator even when listed.
bool TChannel::IsOperator(const TOnlineUser& user) const {
  if (user.Level < kLevelModerator) return Operators.Contains(user.Nick, true);
  return user.Level >= Level;
}

// Members are compared by address, not by nick, so a nick change does not affect membership.
bool TChannel::IsMember(const TOnlineUser& user) const {
  return std::find(Members.begin(), Members.end(), &user) != Members.end();
}

// One matching part is enough: an entry bans on its nick or on its address, not on the two
// together.
bool TChannel::IsChannelBanned(std::string_view nick, std::string_view ip) const {
  const std::string n = LowerCase(nick), a = LowerCase(ip);
  for (const std::string& entry : Bans) {
    TBanMask m = SplitMask(entry);
    if (PartMatches(m.nick, n) || PartMatches(m.ip, a)) return true;
  }
  return false;
}

// An empty `want` selects every local member. Remote members are skipped.
void TChannel::SendToLocalMembers(SharedPacket& packet, const std::function<bool(const TOnlineUser&)>& want) {
  for (TOnlineUser* m : Members)
    if (IsLocalMember(*m) && (!want || want(*m))) m->Local->SendCmd(packet);
}

void TChannel::Notice(Server& s, TOnlineUser* user, const std::string& text) {
  SendToUser(s, user, 403, Name + " Server " + text);
}

void TChannel::Join(Server& s, TOnlineUser& user) {
  // A second join does nothing, which keeps Members free of duplicates; Part relies on that, as it
  // erases one entry.
  if (IsMember(user)) return;
  const bool local = user.IsLocal();
  // 1. The links learn of a local joiner.
  if (local) ForwardToServers(s, 400, user.Nick + " " + Name, "");
  // 2. The members see the newcomer (a cloaked one only from Moderator up).
  const bool visible = (user.UserFlags & kUserCloaked) == 0;
  // Sent before the user is added to Members, so the newcomer does not get a 406 about itself.
  SharedPacket joined(406, MemberLine(*this, user));
  SendToLocalMembers(joined, [&](const TOnlineUser& m) { return visible || m.Level >= kLevelModerator; });
  // 3.
  Members.push_back(&user);
  // 4. The joiner gets the channel: members, topic, message of the day and its standing.
  const bool op = IsOperator(user);
  if (local) {
    SendToUser(s, &user, 405, Name);
    // The user is in Members by now and so finds itself in its own list, unless it is cloaked and
    // below Moderator.
    for (TOnlineUser* m : Members)
      if (user.Level >= kLevelModerator || (m->UserFlags & kUserCloaked) == 0)
        SendToUser(s, &user, 408, MemberLine(*this, *m));
    SendToUser(s, &user, 409, Name);
    SendToUser(s, &user, 410, Name + " " + Topic);
    for (const std::string& motdLine : Motd) SendMotdLine(s, *this, user, motdLine);
    if (HasMode(kChannelModerated)) Notice(s, &user, s.messages.Msg1(msg::CHANNELMODERATED, Name));
    if (op && ShowsOperator(s, user))
      Notice(s, &user, s.messages.Msg5(msg::CHANNELOPERATOR, s.settings.alias, Name));
  }
  // 5. The other operators hear of a new operator.
  if (op && ShowsOperator(s, user)) {
    const std::string text = s.messages.Msg5(msg::CHANNELOPERATOR2, HomeServerAlias(s, user), user.Nick, Name);
    ForEachLocalMember([&](TOnlineUser& m) {
      // The joiner is left out because it was given its own notice in step 4.
      if (&m != &user && IsOperator(m)) Notice(s, &m, text);
    });
  }
  // 6. A User's channel rights travel to the links.
  if (user.Level == kLevelUser) {
    if (op) AnnounceJoinRole(s, *this, user, 8010);
    if (HasMode(kChannelModerated) && Voiced.Contains(user.Nick, true)) AnnounceJoinRole(s, *this, user, 8009);
  }
  // 7.
  UpdateChatting(s, user);
}

void TChannel::Part(Server& s, TOnlineUser& user) {
  auto it = std::find(Members.begin(), Members.end(), &user);
  if (it == Members.end()) return;
  // Erased before 407 goes out, so the one who leaves gets 401 but not 407. The cloak filter below
  // mirrors the one in Join: members who were not shown the arrival are not shown the departure.
  Members.erase(it);
  const bool visible = (user.UserFlags & kUserCloaked) == 0;
  const bool local = user.IsLocal();
  if (local) SendToUser(s, &user, 401, Name);
  SharedPacket parted(407, MemberLine(*this, user));
  SendToLocalMembers(parted, [&](const TOnlineUser& m) { return visible || m.Level >= kLevelModerator; });
  if (local) ForwardToServers(s, 401, user.Nick + " " + Name, "");
  UpdateChatting(s, user);
}

void TChannel::SetTopic(std::string_view text) {
  std::string topic = SafeTopic(text);
  // The comparison uses the cleaned text, so a topic that differs only in characters SafeTopic
  // replaces counts as unchanged and sends nothing. Telling the links is left to the caller.
  if (topic == Topic) return;
  Topic = std::move(topic);
  SharedPacket changed(410, Name + " " + Topic);
  SendToLocalMembers(changed);
}

void TChannel::NotifyChannelOperators(Server& s, const std::string& text) {
  for (TOnlineUser* m : Members)
    if (IsOperator(*m)) Notice(s, m, text);
}

void TChannel::ForwardToChannelLinks(Server& s, int code, const std::string& data) {
  // The set reduces members to their servers: three remote members on one server give one direct
  // send. With two or more servers the data goes out through ForwardToServers instead, and with
  // none nothing is sent.
  std::set<TServer*> servers;
  for (TOnlineUser* m : Members)
    if (!m->IsLocal()) servers.insert(m->Server);
  if (servers.empty()) return;
  if (servers.size() == 1) {
    SendToNetworkServer(s, *servers.begin(), code, data);
  } else {
    ForwardToServers(s, code, data, "");
  }
}

// ---------------------------------------------------------------- the table

TChannel* TChannelTable::Find(std::string_view name) const {
  auto it = by_name_.find(LowerCase(name));
  return it == by_name_.end() ? nullptr : it->second;
}

TChannel* TChannelTable::Add(std::unique_ptr<TChannel> channel) {
  TChannel* c = channel.get();
  // emplace does not replace an existing entry, so callers look the name up first; a second
  // channel of the same name would sit in the list where Find cannot reach it.
  by_name_.emplace(LowerCase(c->Name), c);
  list_.push_back(std::move(channel));
  return c;
}

void TChannelTable::Remove(TChannel* channel) {
  auto it = std::find_if(list_.begin(), list_.end(), [channel](const auto& p) { return p.get() == channel; });
  if (it == list_.end()) return;
  // The name entry goes only if it points to this very channel, and it goes first, because erasing
  // from list_ destroys the channel and its Name.
  auto named = by_name_.find(LowerCase(channel->Name));
  if (named != by_name_.end() && named->second == channel) by_name_.erase(named);
  list_.erase(it);
}

void TChannelTable::Clear() {
  by_name_.clear();
  list_.clear();
}

// ---------------------------------------------------------------- names and texts

std::string NormalizeChannelName(std::string_view requested, bool ircStyle, bool lowerCase) {
  std::string_view trimmed = TrimView(requested);
  // The length is tested before anything is removed.
  if (trimmed.size() > kMaxNameLength || trimmed.empty()) return {};
  std::string name;
  // A name that starts with other punctuation gets a "#" in front: "!fun" becomes "#!fun".
  if (trimmed[0] != '#' && !IsAsciiLetterOrDigit(trimmed[0])) name = "#";
  for (char c : trimmed) {
    const auto b = static_cast<unsigned char>(c);
    // Blanks, double quotes, control bytes and everything above "z" are dropped, so "my room"
    // becomes "myroom".
    if (c == '"' || b < 0x21 || b > 0x7A) continue;
    name += c;
  }
  // The "#" added above can make a 32-byte name one too long.
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  if (name.find('#', 1) != std::string::npos) return {};
  // A name made only of non-ASCII bytes gets the "#" and then loses the rest, so it ends here as
  // "#" and is refused.
  if (name == "#" || name.empty()) return {};
  if (ircStyle && name[0] != '#') name.insert(name.begin(), '#');
  if (lowerCase) name = LowerCase(name);
  return name;
}

void DefaultChannelMotd(const std::string& name, TStringQueue& motd) {
  // Cleared first, since the list may already hold lines. Of the default lines, those with ";" are
  // skipped by SendMotdLine, so a joiner sees the welcome and the help hint.
  motd.Clear();
  motd.Append("; ");
  motd.Append("; これは" + name + "チャンネルのmotdです。");
  motd.Append("; 形式はmotdファイルと同じです。");
  motd.Append("; 二重引用符は使えません。");
  motd.Append("; ");
  motd.Append(name + "チャンネルへようこそ！");
  motd.Append("\">help\"で内部コマンドの一覧が見れます。");
}

std::string SafeTopic(std::string_view text) {
  std::string out(text);
  // Each character is replaced by exactly one other, so the length stays the same and a line end
  // of "\r\n" turns into two blanks.
  for (char& c : out) {
    if (c == '"') c = '`';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// List entries are stored with blanks between them inside a quoted field, so a blank or quote
// within one would split it on reading. The unsigned cast lets non-ASCII bytes pass; as signed
// values they would fall below 0x20.
bool IsListEntry(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == 0x7F) return false;
  return true;
}

// ---------------------------------------------------------------- membership

int ChannelsOf(const Server& s, const TOnlineUser& user) {
  int n = 0;
  // Counted afresh from the member lists, so there is no separate counter to keep in step.
  for (const auto& ch : s.chat->channels)
    if (ch->IsMember(user)) n++;
  return n;
}

// Call this after Members has changed. The flag cannot just be cleared on a part, because the user
// may still be in other channels.
void UpdateChatting(Server& s, TOnlineUser& user) {
  if (ChannelsOf(s, user) > 0) {
    user.UserFlags |= kUserChatting;
  } else {
    user.UserFlags &= ~kUserChatting;
  }
}

bool DropIfEmpty(Server& s, TChannel* channel) {
  // Registered channels stay when empty. True means the channel has been destroyed and the
  // caller's pointer must not be used again.
  if (!channel || !channel->Members.empty() || channel->HasMode(kChannelRegistered)) return false;
  s.chat->channels.Remove(channel);
  return true;
}

std::string HomeServerAlias(const Server& s, const TOnlineUser& user) {
  if (user.IsLocal()) return s.settings.alias;
  const std::string host = ServerNameOf(s, user.Server);
  // The alias comes from the matching link report; if the alias is empty or no report matches, the
  // host name stands in.
  for (const LinkedServerReport& r : LinkedServerReports(s))
    if (r.host == host) return r.alias.empty() ? r.host : r.alias;
  return host;
}

const std::string& ShownName(const TOnlineUser& sender, const TOnlineUser& reader) {
  // Static because a reference to it is returned. The other result refers to the sender's own
  // Nick, so it must not be kept longer than the sender's record.
  static const std::string kOperator = "Operator";
  if ((sender.UserFlags & kUserCloaked) && reader.Level < kLevelModerator) return kOperator;
  return sender.Nick;
}

}  // namespace velkor
