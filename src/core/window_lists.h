// What the window's list pages show of the server: one plain row struct per page, filled by
// the worker inside a Synchronize step (server/list_bridge.cpp) and handed to the frontend,
// which keeps the copies and builds its lists from them after the step has returned.
//
// Every text a row shows is ready to show (level and speed names, dates, durations, the
// message-table words); the numbers beside them are what the window sorts by, so the window
// never needs the server's own formatting or parsing helpers. Addresses are IPv4 with the
// first octet in the lowest byte, as the server keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// One user of the network (the users page).
struct UserRow {
  std::string nick;
  uint8_t level = 1;
  std::string level_name;
  uint32_t shared = 0;     // files
  uint64_t bytes = 0;      // shared bytes; not known for a remote user
  bool local = true;
  std::string software;
  uint8_t speed = 0;
  std::string speed_name;
  uint32_t ip = 0;
  std::string ip_text;
  uint16_t port = 0;
  uint32_t online_seconds = 0;
  std::string online_text;
  uint16_t uploads = 0, downloads = 0;
  std::string transfers;  // "up (limit max) / down"
  uint16_t total_uploads = 0, total_downloads = 0;
  std::string server;
  std::string comments;
  bool muzzled = false;
};

// One registered account (the registered page).
struct RegisteredRow {
  std::string nick;
  uint8_t level = 1;
  std::string level_name;
  std::string transfers;
  uint32_t last_ip = 0;
  std::string last_ip_text;
  uint32_t last_seen = 0;  // seconds since 1970 UTC
  std::string last_seen_text;
  std::string flags;
  bool muzzled = false;
};

// One entry of the server list (the servers page).
struct ServerRow {
  std::string host;
  int32_t port = 0;
  std::string status;
  std::string lag;
  std::string users;
  std::string auth;
  std::string relink;
  std::string comments;
  std::string alias;
  std::string redirects;
};

// One channel (the channels page).
struct ChannelRow {
  std::string name;
  int32_t members = 0;
  int32_t limit = 0;
  uint8_t level = 1;
  std::string level_name;
  std::string status;
  std::string topic;
  std::string bans, operators, voiced;  // the lists joined
};

// One ban (the bans page).
struct BanRow {
  std::string nick;
  std::string ip;
  std::string admin;
  uint32_t time = 0;
  std::string time_text;
  uint32_t expires = 0;  // 0: never
  std::string expires_text;
  std::string reason;
};

// One entry of the console user's hotlist.
struct HotlistRow {
  std::string nick;
  std::string server;  // " (offline)" style text for a user who is not online
  uint8_t speed = 0;
  std::string speed_name;
  bool online = false;
};

// The three lists of the shared list page.
struct UserListRows {
  std::vector<std::string> friends;
  std::vector<std::string> ignored;
  std::vector<std::string> blocks;  // one pattern a line, its words separated by blanks
};

// The staff notice categories of the notification mode dialog, in the order of the user
// mode command's words.
inline constexpr std::array<std::string_view, 20> kNotificationCategories = {
    "ERROR", "ANNOUNCE", "BAN",     "CHANGE", "KILL",   "LEVEL",   "SERVER",  "MUZZLE", "PORT",     "WALLOP",
    "CLOAK", "FLOOD",    "MSG",     "WHOIS",  "BROWSE", "FRIEND",  "CHANNEL", "REGISTER", "VAR",    "PING"};

// What the notification mode dialog opens with: the categories the console user sees.
struct NotificationModes {
  std::array<bool, kNotificationCategories.size()> shown{};
};

// The list pages' and their dialogs' texts, and the checks the window makes before it posts.
struct ListTexts {
  // Every text of the language file by "Section.KEY" ("Users.LIST_BTN_KICK").
  std::map<std::string, std::string> keyed;
  std::vector<std::string> level_names;  // 0 Leech .. 5 Console, as configured
  // Whether a text may be a user's nickname, and a channel's name. They copy what they need,
  // so the window calls them on its own thread.
  std::function<bool(const std::string&)> valid_nick;
  std::function<bool(const std::string&)> valid_channel;

  const std::string& Text(std::string_view section, std::string_view key) const {
    static const std::string kEmpty;
    auto it = keyed.find(std::string(section) + "." + std::string(key));
    return it == keyed.end() ? kEmpty : it->second;
  }
};

}  // namespace velkor
