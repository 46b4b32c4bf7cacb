// The window side of the server. The worker thread calls Synchronize and waits while the
// step runs on the frontend's thread; only code inside such a step may touch both the
// server's state and the frontend. The headless frontend runs steps inline.
//
// Everything a window shows of the server reaches it through this interface as plain
// values that the worker fills (texts already taken from the message table, figures,
// colours), so a window never needs the server's own headers. The structs below are
// copied: a frontend keeps what it is given, and a Synchronize step hands them over and
// returns without waiting for the window to redraw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_console.h"
#include "core/window_lists.h"
#include "core/window_protocol.h"

namespace velkor {

// Colours are Windows colour values, as the configuration holds them: red in the low byte,
// then green, then blue.
struct WindowColours {
  uint32_t background = 0xFFFFFF;
  uint32_t text = 0x000000;
  uint32_t error = 0x0000FF;
  uint32_t wallop = 0xA06000;
  uint32_t announce = 0xA00060;
  uint32_t whowas = 0x600060;
  uint32_t pong = 0x600060;
  uint32_t chat_message = 0xA00000;
};

// The log categories the window's Log menu switches (configuration section [Log]).
struct LogSwitches {
  bool login = true;
  bool search = false;
  bool browse = true;
  bool transfers = true;
  bool napigator = true;
  bool dagsta = true;
  bool operator==(const LogSwitches&) const = default;
};

// The payload of WindowRequest::kSetLogSwitches: six words "0" or "1" in the order above.
inline std::string EncodeLogSwitches(const LogSwitches& s) {
  std::string out;
  for (bool b : {s.login, s.search, s.browse, s.transfers, s.napigator, s.dagsta}) {
    if (!out.empty()) out += ' ';
    out += b ? '1' : '0';
  }
  return out;
}

// False (and `out` unchanged) unless the text is exactly six such words.
inline bool DecodeLogSwitches(std::string_view text, LogSwitches& out) {
  std::array<bool, 6> v{};
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ') continue;
    if ((c != '0' && c != '1') || n == v.size() || (i + 1 < text.size() && text[i + 1] != ' ')) return false;
    v[n++] = c == '1';
  }
  if (n != v.size()) return false;
  out = LogSwitches{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

// The list pages' own state kept in [Interface]: the users page's filter boxes and both
// nickname filters, the reason fields, the column each page sorts by, and which of the users
// page's columns 1 to 16 are hidden.
struct ListPageSettings {
  enum Sort { kUsers, kRegistered, kServers, kChannels, kBans, kLists, kHotlist, kSortCount };
  // mods, users, leeches, muzzled, local, remote
  std::array<bool, 6> users_boxes{true, true, true, false, true, true};
  std::string users_filter = "*";
  std::string reg_filter = "*";
  std::string users_reason, reg_reason, ch_reason, ban_reason;
  std::array<int32_t, kSortCount> sort{};
  std::array<bool, 16> users_hidden{};
  // Per page (in the order of Sort) the width of each column but the last, which takes the
  // rest; 0 or missing: the page's own width.
  std::array<std::vector<int32_t>, kSortCount> widths;
};

// What the window keeps of the configuration: the [Interface] keys it uses, the log
// switches, the console log switch and the colours. The worker hands it over once the
// configuration is read; the window hands back the [Interface] part when it is saved.
struct WindowSettings {
  int32_t left = 100, top = 100, width = 800, height = 600;
  int32_t state = 0;         // 0 normal, 1 minimised, 2 maximised
  int32_t splitter = 150;    // the console pane's height
  int32_t close_window = 0;  // 0 ask, 1 shut down, 2 minimise to the tray
  bool show_tray = true;
  bool show_toolbar = true;
  std::array<bool, 4> hide_status{};  // StatusBar2 to StatusBar5
  bool is_away = false;
  bool away_popup = false;
  std::string away_message;
  bool chat_sound = false;
  bool friend_sound = false;  // FriendSound (the worker plays it; the friends page shows it)
  bool refresh_servers = false;  // the servers view refreshes itself every 30 seconds
  ListPageSettings lists;
  LogSwitches log;            // read only here: changes go through kSetLogSwitches
  bool log_console_data = true;  // "console.log.html"
  WindowColours colours;
  ConsoleWindowSettings console;  // the chat and channel windows
};

// What the status bars and the tray show, filled by the worker every time it runs the
// window's timer routine (at most every 200 ms). Texts are ready to show; an empty text
// leaves its panel empty.
struct WindowStatus {
  std::string bandwidth_limit;  // StatusBar1 panel 0, empty while the limit is not active
  std::string uptime;           // panel 2
  std::string links;            // panel 3
  std::string bytes;            // panel 4
  std::string local, network;                 // StatusBar2
  std::string local_peak, network_peak;       // StatusBar3
  std::string last_transfer, total_transfer;  // StatusBar4
  std::string last_data, total_data;          // StatusBar5
  uint32_t local_users = 0;
  uint32_t network_users = 0;
  std::string report_host;
  std::string console_nick;
  bool operator==(const WindowStatus&) const = default;
};

// The window's captions by name; the worker takes each from its entry of the message table.
enum class Caption : int {
  kMenuServer, kMenuSettings, kMenuLanguages, kMenuSave, kMenuRestart, kMenuExit,
  kMenuLog, kMenuClear, kMenuLogin, kMenuSearch, kMenuBrowse, kMenuTransfer, kMenuNapigator,
  kMenuDagsta, kMenuReset,
  kMenuWindow, kMenuLogWin, kMenuUsers, kMenuRegistered, kMenuServers, kMenuChannels, kMenuBans,
  kMenuHotlist, kMenuFriends, kMenuIgnore, kMenuBlock,
  kMenuHelp, kMenuManual, kMenuFaq, kMenuForums, kMenuWeb, kMenuAbout,
  kMenuShow, kMenuHide, kMenuCopy,
  kBtnLog, kBtnUsers, kBtnRegistered, kBtnServers, kBtnChannels, kBtnBans, kBtnHotlist,
  kBtnFriends, kBtnIgnore, kBtnBlocks,
  kBtnLogHint, kBtnUsersHint, kBtnRegisteredHint, kBtnServersHint, kBtnChannelsHint, kBtnBansHint,
  kBtnHotlistHint, kBtnFriendsHint, kBtnIgnoreHint, kBtnBlocksHint,
  kLogLabel, kLogClear, kLogPause, kLogResume, kLogMode, kLogAway, kLogAwayLabel, kLogAwayPopup,
  kLogSound,
  kUsersLabel, kUsersRefresh, kRegisteredLabel, kRegisteredRefresh, kServersLabel, kServersRefresh,
  kChannelsLabel, kChannelsRefresh, kBansLabel, kBansRefresh, kHotlistLabel, kHotlistRefresh,
  kFriendsLabel, kFriendsRefresh, kIgnoredLabel, kIgnoredRefresh, kBlocksLabel, kBlocksRefresh,
  kOk, kCancel,
  kEditNapigator, kEditDagsta,  // the password dialog's prompts
  kWhowas,       // $1 level, $2 nick
  kConsolePong,  // $1 nick
  kCount
};

struct WindowTexts {
  std::vector<std::string> captions = std::vector<std::string>(static_cast<size_t>(Caption::kCount));
  // The settings dialog's texts: section [Settings] of the message table by key ("S_ITEM_MAIN").
  std::map<std::string, std::string> settings;
  // The link speed names 0 to 10.
  std::vector<std::string> speed_names;
  ConsoleTexts console;  // the chat, channel and whois windows and their dialogs
  const std::string& operator[](Caption c) const { return captions[static_cast<size_t>(c)]; }
  std::string& operator[](Caption c) { return captions[static_cast<size_t>(c)]; }
  // The list pages' texts (window_lists.h).
  ListTexts lists;
};

// A command addressed to the console user, split by the protocol's rules so the window can
// show it without parsing payloads itself.
struct ConsoleCommand {
  int code = 0;
  std::string payload;
  std::vector<std::string> args;  // SplitArgs of the payload
  std::string rest1;              // the payload after its first argument
  std::string rest2;              // the payload after its first two arguments
  // What the worker knew when it handed the command over.
  std::string console_nick;  // the console user's nickname
  uint32_t tick = 0;         // NowTick
  uint32_t unix_time = 0;    // NowUnix
  // The user the second argument names (a member who joined, 406): online, and its address.
  bool subject_online = false;
  std::string subject_address;
};

// One row of the language chooser: a "*.lng" file of the program directory.
struct LanguageChoice {
  std::string name;      // the file name without ".lng", lower-cased
  std::string language;  // [Version] Language
  std::string version;   // [Version] Version
  std::string comments;  // [Version] Comments
};

// The first-run setup form's fields, filled from the configuration file (or the defaults).
struct FirstRunSetup {
  std::string ports;        // [Server] Ports
  std::string report_host;  // [Server] ReportHost
  std::string admin;        // [Console] User
  // True when the administrator name is a valid nickname.
  std::function<bool(const std::string&)> valid_admin;
};

enum class SetupResult { kNoForm, kAccepted, kCancelled };

// ---- The settings dialog ----
//
// The dialog never reads or writes the server's settings itself. To show a page it posts
// WindowRequest::kShowSettings and loads the page from the snapshot the worker hands back
// (Frontend::ShowSettings); to apply a page it posts one SettingsChange, which the worker
// stores by the same rules that read `config`. Both carry settings in the file's own form:
// section, key and the value text as `config` holds it (MinShareSize in MiB, booleans 0/1).

struct SettingValue {
  std::string section;
  std::string key;
  std::string value;
  bool operator==(const SettingValue&) const = default;
};

struct SettingsSnapshot {
  uint32_t serial = 0;  // the kShowSettings request's serial, handed back
  // Every setting of the running server as SaveConfig would write it (no passwords).
  std::vector<SettingValue> memory;
  // The same of a fresh configuration (the dialog's default buttons).
  std::vector<SettingValue> defaults;
  // Every key of `config` as it is now (no passwords); file_read is false when the file
  // could not be read at all.
  bool file_read = false;
  std::vector<SettingValue> file;
  std::vector<int32_t> ports;  // the configured client ports, 0 where an entry is not a port
  std::vector<std::string> announcements;  // the announcement lines in their slots
  std::string motd;                        // "motd" (empty when missing or unreadable)
  int32_t handle_in_use = 0;
  std::string report_host_in_use;
  int32_t console_speed = -1;  // the console user's link speed; -1 without a console user
  // Whether a name may be the console user's.
  std::function<bool(const std::string&)> valid_console_name;
};

// One applied page, run by the worker in this order; a step that fails ends it.
struct SettingsChange {
  std::vector<SettingValue> memory;  // stored in the running server's settings
  std::vector<SettingValue> file;    // then written into `config` at once
  bool set_announcements = false;    // then the announcement lines, slot by slot
  std::vector<std::string> announcements;
  int32_t console_speed = -1;  // then, when not -1, command 700 of the console user
  bool operator==(const SettingsChange&) const = default;
};

namespace settings_wire {
// A value never holds a line break (the file could not either).
inline std::string OneLine(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}
inline std::vector<std::string_view> Fields(std::string_view line, size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    out.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  out.push_back(line);
  return out;
}
}  // namespace settings_wire

// The payload of WindowRequest::kApplySettings: one line per step, fields split by tabs
// ("M" or "F", section, key, value; "a" then "A", slot, line; "S", speed).
inline std::string EncodeSettingsChange(const SettingsChange& c) {
  using settings_wire::OneLine;
  std::string out;
  for (const auto* group : {&c.memory, &c.file})
    for (const SettingValue& v : *group)
      out += std::string(group == &c.memory ? "M" : "F") + "\t" + OneLine(v.section) + "\t" + OneLine(v.key) + "\t" +
             OneLine(v.value) + "\n";
  if (c.set_announcements) {
    out += "a\n";
    for (size_t i = 0; i < c.announcements.size(); ++i)
      if (!c.announcements[i].empty()) out += "A\t" + std::to_string(i) + "\t" + OneLine(c.announcements[i]) + "\n";
  }
  if (c.console_speed != -1) out += "S\t" + std::to_string(c.console_speed) + "\n";
  return out;
}

// False (and `out` unchanged) when any line is not one of the above.
inline bool DecodeSettingsChange(std::string_view text, SettingsChange& out) {
  auto number = [](std::string_view t, int32_t& v) {
    if (t.empty() || t.size() > 9) return false;
    int32_t n = 0;
    for (char ch : t) {
      if (ch < '0' || ch > '9') return false;
      n = n * 10 + (ch - '0');
    }
    v = n;
    return true;
  };
  SettingsChange c;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    std::vector<std::string_view> f = settings_wire::Fields(line, 4);
    if ((f[0] == "M" || f[0] == "F") && f.size() == 4 && !f[1].empty() && !f[2].empty()) {
      (f[0] == "M" ? c.memory : c.file).push_back({std::string(f[1]), std::string(f[2]), std::string(f[3])});
    } else if (f[0] == "a" && f.size() == 1) {
      c.set_announcements = true;
    } else if (f[0] == "A" && c.set_announcements) {
      f = settings_wire::Fields(line, 3);
      int32_t slot = 0;
      if (f.size() != 3 || !number(f[1], slot) || slot >= 4096) return false;
      if (c.announcements.size() <= static_cast<size_t>(slot)) c.announcements.resize(static_cast<size_t>(slot) + 1);
      c.announcements[static_cast<size_t>(slot)] = std::string(f[2]);
    } else if (f[0] != "S" || f.size() != 2 || !number(f[1], c.console_speed)) {
      return false;
    }
  }
  out = std::move(c);
  return true;
}

// What the server attributes dialog shows of one server-list entry, and what the operator
// leaves in it.
struct ServerAttributeFields {
  std::string key;  // the host the dialog was opened for
  std::string host;
  int32_t port = 8888;
  std::string forced_ip;
  bool check_password = false;  // else the peer's address is checked against its name
  std::string my_password;
  std::string remote_password;
  int32_t compression = 3;  // 0..3
  bool relink = false;
  int32_t relink_minutes = 1;  // 1..60
  std::string comment;
  bool host_read_only = false;  // the entry is linked or linking: host and port stay
};

class Frontend {
 public:
  virtual ~Frontend() = default;

  // Runs `step` on the frontend's thread while the calling worker waits.
  virtual void Synchronize(const std::function<void()>& step) = 0;

  // Called from inside Synchronize steps:
  // a server log line (WindowRecord::kLogLine), in the given colour;
  virtual void ShowLogLine(uint32_t colour, const std::string& line) = 0;
  // a command addressed to the console user (WindowRecord::kConsoleCommand);
  virtual void ShowConsoleCommand(int code, const std::string& payload) { (void)code; (void)payload; }
  // the same, split (what SyncLog calls); by default the plain form above.
  virtual void ShowConsoleReply(const ConsoleCommand& command) { ShowConsoleCommand(command.code, command.payload); }
  // the window's restart command (WindowRecord::kRestart): stop the server and start a new copy;
  virtual void RequestRestart() = 0;
  // the worker has shut down; close the window (or end the daemon's wait).
  virtual void CloseWindow() = 0;
  // The window's periodic timer routine, which the worker runs at most every 200 ms while the
  // window's own timer is off: the status bars and the tray.
  virtual bool WindowTimerDisabled() const { return false; }
  virtual void RunWindowTimer(const WindowStatus& status) { (void)status; }
  // a list page refilled (the refresh requests 20002 to 20009 and 20015): the rows, moved in;
  virtual void ShowUsers(std::vector<UserRow> rows) { (void)rows; }
  virtual void ShowRegistered(std::vector<RegisteredRow> rows) { (void)rows; }
  virtual void ShowServers(std::vector<ServerRow> rows) { (void)rows; }
  virtual void ShowChannels(std::vector<ChannelRow> rows) { (void)rows; }
  virtual void ShowBans(std::vector<BanRow> rows) { (void)rows; }
  virtual void ShowHotlist(std::vector<HotlistRow> rows) { (void)rows; }
  virtual void ShowUserLists(UserListRows rows) { (void)rows; }
  // the notification mode dialog (WindowRequest::kShowModeDialog), shown, not run;
  virtual void ShowNotificationModes(const NotificationModes& modes) { (void)modes; }
  // a window request that the window itself carries out: refill one of its lists or open a
  // dialog (the refresh and show requests).
  virtual void RefreshList(WindowRequest request, const std::string& argument) { (void)request; (void)argument; }
  // the server attributes dialog: open it with these values (window request 20017), and the
  // values the operator confirmed (20018); false when no dialog is open.
  virtual void ShowServerAttributes(const ServerAttributeFields& fields) { (void)fields; }
  // the channel attributes dialog (window request 20012), filled from the channel.
  virtual void ShowChannelAttributes(const ChannelAttributeFields& fields) { (void)fields; }
  virtual bool ServerAttributesDialog(ServerAttributeFields& fields) {
    (void)fields;
    return false;
  }
  // a sound file of the program directory (WindowRecord::kPlaySound); played without waiting.
  virtual void PlaySound(const std::string& path) { (void)path; }
  // the window's captions, when the window is made and after a language change;
  virtual void ApplyTexts(const WindowTexts& texts) { (void)texts; }
  // the language chooser opened from the window's menu (WindowRequest::kShowLanguages):
  // shown, not run; its choice comes back as WindowRequest::kSetLanguage.
  virtual void ShowLanguageChooser(const std::vector<LanguageChoice>& choices, const std::string& current) {
    (void)choices;
    (void)current;
  }
  // the settings dialog's snapshot, asked for with WindowRequest::kShowSettings;
  virtual void ShowSettings(const SettingsSnapshot& snapshot) { (void)snapshot; }
  // the settings dialog applied a page: the window takes its colours, log switches and the
  // console log switch again (not its geometry).
  virtual void SettingsChanged(const WindowSettings& settings) { (void)settings; }

  // Called on the frontend's thread before the worker starts (the window may run its forms):
  // the first-run setup when the configuration is missing or very old;
  virtual SetupResult RunFirstRunSetup(FirstRunSetup& form) {
    (void)form;
    return SetupResult::kNoForm;
  }
  // the language chooser at the first start; the chosen name, or empty for the default;
  virtual std::string ChooseLanguage(const std::vector<LanguageChoice>& choices) {
    (void)choices;
    return {};
  }
  // the window's settings, once the configuration is read.
  virtual void ApplyWindowSettings(const WindowSettings& settings) { (void)settings; }

  // Called when the configuration is saved (the worker has ended): the window's current
  // [Interface] values; false when there is no window to ask.
  virtual bool CollectWindowSettings(WindowSettings& settings) {
    (void)settings;
    return false;
  }
};

}  // namespace velkor
