// What the operator's console windows (chat, channel and whois windows, the invitation and
// channel attributes dialogs) get from the worker: their texts, their settings and the
// fields of a channel. Plain values, copied like the rest of frontend.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

// The windows' texts from the message table, "$1" to "$5" still in place.
struct ConsoleTexts {
  // [Chat]
  std::string chat_caption;  // $1 nick
  std::string chat_close, chat_hotlist, chat_friend, chat_whois, chat_ignore;
  // [Channels]
  std::string channel_topic;  // $1 topic
  std::string channel_join;   // $1 nick, $2 speed name, $3 shared, $4 address
  std::string channel_part;   // $1 nick
  std::string channel_member;  // $1 nick, $2 speed name, $3 shared
  std::string member_im, member_whois, member_op, member_deop, member_voice, member_unvoice, member_ban,
      member_banip, member_kick, member_copyname;
  // [Whois]
  std::string whois_caption;  // $1 nick
  std::string whois_user, whois_level, whois_time, whois_channels, whois_status, whois_shared, whois_transfers,
      whois_total, whois_speed, whois_software, whois_ip, whois_port, whois_dataport, whois_server;
  std::string whois_close, whois_hotlist, whois_friend, whois_ignore, whois_message;
  // [Invite]
  std::string invite_caption, invite_message, invite_name, invite_topic, invite_accept, invite_deny, invite_whois,
      invite_privmsg, invite_hotlist, invite_ignore;
  // [EditCh]
  std::string attr_caption, attr_topic, attr_limit, attr_level, attr_motd, attr_attr, attr_registered,
      attr_private, attr_moderated, attr_topicattr, attr_ok, attr_cancel;
};

// The window options of the console windows (configuration keys of [Channels], [Server]
// and [Interface]) and their colours.
struct ConsoleWindowSettings {
  bool chat_flash = false;         // ChatFlash
  bool chat_minimize = false;      // ChatMinimize
  bool wallop_as_message = false;  // WallopAsMessage
  bool switch_chat = true;         // SwitchChat
  bool hotlist_sound = false;      // HotlistSound
  uint32_t topic = 0xB00060;
  uint32_t channel_message = 0x000000;
  uint32_t channel_my_message = 0x404040;
  uint32_t channel_emote = 0x606000;
  uint32_t channel_my_emote = 0x808000;
  uint32_t channel_join = 0xA06000;
  uint32_t channel_part = 0x603000;
  uint32_t chat_my_message = 0x000000;
};

// The channel attributes dialog's fields (window request 20012), taken from the channel.
struct ChannelAttributeFields {
  std::string name;     // the name the dialog was asked for
  bool exists = false;  // false: the dialog stays hidden
  std::string topic;
  int32_t limit = 100;
  int32_t level = 1;  // 0..5
  bool registered = false, is_private = false, moderated = false, free_topic = false;
  std::vector<std::string> motd;
  std::vector<std::string> level_names;  // 0 (Leech) to 5 (Console), as configured
};

// The payload of WindowRequest::kSaveChannelMotd: the channel name, a line break, then the
// lines of the new message of the day.
inline std::string EncodeChannelMotd(const std::string& channel, const std::vector<std::string>& lines) {
  std::string out = channel;
  for (const std::string& l : lines) out += "\n" + l;
  return out;
}

}  // namespace velkor
