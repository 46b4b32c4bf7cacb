/*
 * Turns the worker's state into plain value structs for the operator's console windows, and takes
 * one edit back from them. The four Make functions read the server, messages or settings and
 * return a freshly filled struct, so a window gets a picture of the moment of the call and has to
 * ask again to see later changes. SaveChannelMotdFromWindow runs the other way: it splits a text
 * payload into a channel name and lines and passes them to SaveChannelMotdText.
 */
#include "server/console_bridge.h"

#include <algorithm>

#include "chat/chat.h"
#include "config/message_ids.h"
#include "config/messages.h"
#include "config/settings.h"
#include "core/address.h"
#include "core/enums.h"
#include "server/server.h"
#include "server/window_bridge.h"
#include "users/users.h"

namespace velkor {

// The two-argument overload splits the payload first; this one then stamps the result with the
// console's nickname and the worker's current tick and Unix time.
ConsoleCommand MakeConsoleCommand(Server& s, int code, const std::string& payload) {
  ConsoleCommand c = MakeConsoleCommand(code, payload);
  c.console_nick = ConsoleNick(s);
  c.tick = s.NowTick;
  c.unix_time = s.NowUnix;
  // The size test has to come before args[1] is read, because a short payload may split into fewer
  // than two arguments. When the nick is not among the online users, both subject fields keep the
  // values the overload gave them.
  if (code == 406 && c.args.size() >= 2) {
    if (const TOnlineUser* u = s.users->OnlineUsers.Find(c.args[1])) {
      c.subject_online = true;
      c.subject_address = AddressText(u->IP);
    }
  }
  return c;
}

ConsoleTexts MakeConsoleTexts(const Messages& m) {
  ConsoleTexts t;
  // Each field is paired with its message id by hand. A field added to the struct without a line
  // here stays an empty string.
  auto set = [&m](std::string& field, int id) { field = m.Msg(id); };
  set(t.chat_caption, msg::CHAT_CAPTION);
  set(t.chat_close, msg::MNU_CLOSE);
  set(t.chat_hotlist, msg::MNU_HOTLIST);
  set(t.chat_friend, msg::MNU_FRIEND);
  set(t.chat_whois, msg::MNU_WHOIS);
  set(t.chat_ignore, msg::MNU_IGNORE);
  set(t.channel_topic, msg::CHANNELS_CHTOPIC);
  set(t.channel_join, msg::CHJOIN);
  set(t.channel_part, msg::CHPART);
  set(t.channel_member, msg::CHUSERLIST);
  set(t.member_im, msg::CHMNU_IM);
  set(t.member_whois, msg::CHMNU_WHOIS);
  set(t.member_op, msg::CHMNU_OP);
  set(t.member_deop, msg::CHMNU_DEOP);
  set(t.member_voice, msg::CHMNU_VOICE);
  set(t.member_unvoice, msg::CHMNU_UNVOICE);
  set(t.member_ban, msg::CHMNU_BAN);
  set(t.member_banip, msg::CHMNU_BANIP);
  set(t.member_kick, msg::CHMNU_KICK);
  set(t.member_copyname, msg::CHMNU_COPYNAME);
  set(t.whois_caption, msg::WHOIS_CAPTION);
  set(t.whois_user, msg::USER);
  set(t.whois_level, msg::WHOIS_LEVEL);
  set(t.whois_time, msg::TIME);
  set(t.whois_channels, msg::CHANNELS);
  set(t.whois_status, msg::STATUS);
  set(t.whois_shared, msg::SHARED);
  set(t.whois_transfers, msg::WHOIS_TRANSFERS);
  set(t.whois_total, msg::TOTAL);
  set(t.whois_speed, msg::SPEED);
  set(t.whois_software, msg::SOFTWARE);
  set(t.whois_ip, msg::IP);
  set(t.whois_port, msg::WHOIS_PORT);
  set(t.whois_dataport, msg::DATAPORT);
  set(t.whois_server, msg::WHOIS_SERVER);
  set(t.whois_close, msg::WMENU_CLOSE);
  set(t.whois_hotlist, msg::WMENU_HOTLIST);
  set(t.whois_friend, msg::WMENU_FRIEND);
  set(t.whois_ignore, msg::WMENU_IGNORE);
  set(t.whois_message, msg::WMENU_MESSAGE);
  set(t.invite_caption, msg::INV_CAPTION);
  set(t.invite_message, msg::INV_MESSAGE);
  set(t.invite_name, msg::INV_NAME);
  set(t.invite_topic, msg::INV_TOPIC);
  set(t.invite_accept, msg::INV_ACCEPT);
  set(t.invite_deny, msg::INV_DENY);
  set(t.invite_whois, msg::INV_WHOIS);
  set(t.invite_privmsg, msg::INV_PRIVMSG);
  set(t.invite_hotlist, msg::INV_HOTLIST);
  set(t.invite_ignore, msg::INV_IGNORE);
  set(t.attr_caption, msg::EDITCH_CAPTION);
  set(t.attr_topic, msg::EDITCH_TOPIC);
  set(t.attr_limit, msg::EDITCH_LIMIT);
  set(t.attr_level, msg::EDITCH_LEVEL);
  set(t.attr_motd, msg::EDITCH_MOTD);
  set(t.attr_attr, msg::EDITCH_ATTR);
  set(t.attr_registered, msg::EDITCH_REGISTERED);
  set(t.attr_private, msg::EDITCH_PRIVATE);
  set(t.attr_moderated, msg::EDITCH_MODERATED);
  set(t.attr_topicattr, msg::EDITCH_TOPICATTR);
  set(t.attr_ok, msg::EDITCH_OK);
  set(t.attr_cancel, msg::EDITCH_CANCEL);
  return t;
}

ConsoleWindowSettings MakeConsoleWindowSettings(const Settings& s) {
  ConsoleWindowSettings w;
  w.chat_flash = s.channels.chat_flash;
  w.chat_minimize = s.channels.chat_minimize;
  w.wallop_as_message = s.channels.wallop_as_message;
  w.switch_chat = s.window.switch_chat;
  w.hotlist_sound = s.hotlist_sound;
  const ColorSettings& c = s.colors;
  // Casting to unsigned first gives negative values a defined bit pattern, and the mask then drops
  // the top byte so that 24 bits of colour remain: -1 becomes 0xFFFFFF, and 0x01000080 becomes
  // 0x000080.
  auto colour = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFFFu; };
  w.topic = colour(c.clTopic);
  w.channel_message = colour(c.clChannelMessage);
  w.channel_my_message = colour(c.clChannelMyMessage);
  w.channel_emote = colour(c.clChannelEmote);
  w.channel_my_emote = colour(c.clChannelMyEmote);
  w.channel_join = colour(c.clChannelJoin);
  w.channel_part = colour(c.clChannelPart);
  w.chat_my_message = colour(c.clChatMyMessage);
  return w;
}

ChannelAttributeFields MakeChannelAttributes(Server& s, const std::string& channel) {
  ChannelAttributeFields f;
  f.name = channel;
  // Filled before the channel lookup, so the level names are there even when the channel does not
  // exist. Levels 0 to 5 give six names, and a name's index is its level.
  for (uint8_t level = 0; level <= 5; ++level) f.level_names.push_back(LevelName(level, s.settings.levels));
  const TChannel* ch = s.chat->channels.Find(channel);
  if (!ch) return f;
  f.exists = true;
  f.topic = ch->Topic;
  f.limit = ch->Limit;
  f.level = ch->Level;
  f.registered = ch->HasMode(kChannelRegistered);
  f.is_private = ch->HasMode(kChannelPrivate);
  f.moderated = ch->HasMode(kChannelModerated);
  f.free_topic = ch->HasMode(kChannelTopic);
  f.motd = ch->Motd.ToVector();
  return f;
}

// The first line of the payload is the channel and the rest is the text: "#a\nhi\r\nyo" saves the
// lines "hi" and "yo" for "#a".
void SaveChannelMotdFromWindow(Server& s, const std::string& payload) {
  std::vector<std::string> lines;
  size_t start = 0;
  // At least one piece is pushed even for an empty payload, so front() below has an element to
  // read. A payload that ends in a newline gives a last empty line.
  while (true) {
    size_t end = payload.find('\n', start);
    lines.push_back(payload.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A copy, not a reference, because the erase that follows shifts the text lines down over the
  // first element.
  const std::string channel = lines.front();
  lines.erase(lines.begin());
  // A memo written with Windows line ends keeps no CR in the file's lines.
  for (std::string& l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  // A payload without a channel name is dropped silently, while a failed save leaves a line in the
  // error log.
  if (channel.empty()) return;
  if (!SaveChannelMotdText(s, channel, lines))
    s.logs.LogError("Could not save \"" + channel + "\"'s message of the day");
}

}  // namespace velkor
