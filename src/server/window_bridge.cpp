/*
 * Translates between the server's state and the plain structures a frontend works with. Outward,
 * it formats counters into status texts, looks captions up in the message table and copies
 * settings into the window's form; inward, it stores what the window changed. The two settings
 * functions are a pair that must agree on the position of each array element, though the way back
 * covers fewer fields. A language switch ties several parts together: it reloads the message
 * table, rebuilds the texts from it and hands them to the frontend. The first-run functions
 * instead ask the frontend for a choice and work with its answer.
 */
#include "server/window_bridge.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "config/config_file.h"
#include "config/message_ids.h"
#include "config/profile.h"
#include "core/enums.h"
#include "server/console_bridge.h"
#include "server/server.h"
#include "server/list_bridge.h"
#include "core/text.h"
#include "net/link_port.h"
#include "users/users.h"

namespace velkor {

namespace {

// Units of 1024^3 bytes with two decimals: 1610612736 gives "1.50". The largest 64-bit count needs
// 14 characters, so the buffer has room to spare.
std::string Gigabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return buf;
}

// "files per user/gigabytes per user"; nothing to divide without users.
std::string PerUser(uint64_t files, uint64_t bytes, uint32_t users) {
  // Both divisions are whole-number ones, made before formatting: 10 files and 3 GB among 4 users
  // read "2/0.75".
  if (users == 0) return "0/0.00";
  return std::to_string(files / users) + "/" + Gigabytes(bytes / users);
}

}  // namespace

// Takes the figures as they stand. The last-minute and total traffic counters move only when
// MinuteTask runs, so those texts stay the same between two of its runs, while user and share
// counts can change at any call.
WindowStatus MakeWindowStatus(Server& s) {
  const Messages& m = s.messages;
  const TrafficCounters& t = s.net.traffic;
  const ShareTotals& sh = s.totals.shares;
  const UserCounters& u = s.totals.users;
  WindowStatus w;
  // Without an overload the text keeps its initial value, which tells the frontend there is no
  // limit to report.
  if (s.net.bandwidth.overload) w.bandwidth_limit = m.Msg(msg::ST_BANDWIDTHLIMIT);
  // From the calendar: the 32-bit tick starts again from 0 after 49 days.
  uint32_t minutes = s.NowUnix >= s.StartTime ? (s.NowUnix - s.StartTime) / 60 : 0;
  // Whole minutes: 119 seconds of uptime give 1. A clock set back to before StartTime gives 0
  // instead of a huge unsigned difference.
  w.uptime = m.Msg1(msg::ST_TIME, minutes);
  int links = LinkCount(s);
  w.links = links > 0 ? m.Msg1(msg::ST_LINK, links) : m.Msg(msg::ST_NOLINK);
  // Dividing the last minute's bytes by 60 gives an average per second, so 6000 bytes show as 100.
  // After a minute with no traffic either way the text is left unset.
  if (t.bytes_in_last_minute != 0 || t.bytes_out_last_minute != 0)
    w.bytes = m.Msg5(msg::ST_BYTES, t.bytes_in_last_minute / 60, t.bytes_out_last_minute / 60);
  w.local = m.Msg5(msg::ST_LOCAL, std::to_string(u.local_users) + "/" + std::to_string(s.settings.max_users),
                   sh.LocalFiles, Gigabytes(sh.LocalBytes), PerUser(sh.LocalFiles, sh.LocalBytes, u.local_users));
  w.network = m.Msg5(msg::ST_TOTAL, u.total_users, sh.NetworkFiles, Gigabytes(sh.NetworkBytes),
                     PerUser(sh.NetworkFiles, sh.NetworkBytes, u.total_users));
  w.local_peak = m.Msg5(msg::ST_LOCALMAX, u.peak_local_users, sh.PeakLocalFiles, Gigabytes(sh.PeakLocalBytes));
  w.network_peak = m.Msg5(msg::ST_TOTALMAX, u.peak_total_users, sh.PeakNetworkFiles, Gigabytes(sh.PeakNetworkBytes));
  // The same counters as in the per-second text above, here undivided.
  w.last_transfer = m.Msg5(msg::ST_LASTTRANSFER, t.bytes_in_last_minute, t.bytes_out_last_minute);
  // MinuteTask adds a minute to the totals when it closes it, so the minute still running is not
  // included.
  w.total_transfer = m.Msg5(msg::ST_TOTALTRANSFER, t.bytes_in_total, t.bytes_out_total);
  w.last_data = m.Msg5(msg::ST_LASTDATA, t.logins_last_minute, t.searches_last_minute, t.transfers_last_minute);
  w.total_data = m.Msg5(msg::ST_TOTALDATA, t.logins_total, t.searches_total, t.transfers_total);
  w.local_users = u.local_users;
  w.network_users = u.total_users;
  w.report_host = s.settings.report_host;
  w.console_nick = ConsoleNick(s);
  return w;
}

// The status is built only when the frontend leaves its timer to the worker. SyncData calls this
// at most once in 200 ms, which bounds the cost of the formatting.
void RunWindowTimer(Server& s) {
  if (s.frontend().WindowTimerDisabled()) s.frontend().RunWindowTimer(MakeWindowStatus(s));
}

// Splits the payload once for all readers: args holds the separate arguments, while rest1 and
// rest2 keep what follows the first one or two in one piece, for commands that end in free text.
ConsoleCommand MakeConsoleCommand(int code, const std::string& payload) {
  ConsoleCommand c;
  c.code = code;
  c.payload = payload;
  c.args = SplitArgs(payload);
  c.rest1 = SkipArgs(payload, 1);
  c.rest2 = SkipArgs(payload, 2);
  return c;
}

// ---------------------------------------------------------------- captions

namespace {

// Ties a caption slot of the window to the message that fills it.
struct CaptionRow {
  Caption caption;
  int id;
};

// Each row names its slot, so the order of the rows does not matter. Several refresh buttons have
// messages of their own, so one page's wording can change without the others.
constexpr CaptionRow kCaptionRows[] = {
    {Caption::kMenuServer, msg::MENU_SERVER},
    {Caption::kMenuSettings, msg::MENU_SETTINGS},
    {Caption::kMenuLanguages, msg::MENU_LANGUAGES},
    {Caption::kMenuSave, msg::MENU_SAVE},
    {Caption::kMenuRestart, msg::MENU_RESTART},
    {Caption::kMenuExit, msg::MENU_EXIT},
    {Caption::kMenuLog, msg::MENU_LOG},
    {Caption::kMenuClear, msg::MENU_CLEAR},
    {Caption::kMenuLogin, msg::MENU_LOGIN},
    {Caption::kMenuSearch, msg::MENU_SEARCH},
    {Caption::kMenuBrowse, msg::MENU_BROWSE},
    {Caption::kMenuTransfer, msg::MENU_TRANSFER},
    {Caption::kMenuNapigator, msg::MENU_NAPIGATOR},
    {Caption::kMenuDagsta, msg::MENU_DAGSTA},
    {Caption::kMenuReset, msg::MENU_RESET},
    {Caption::kMenuWindow, msg::MENU_WINDOW},
    {Caption::kMenuLogWin, msg::MENU_LOGWIN},
    {Caption::kMenuUsers, msg::MENU_USERS},
    {Caption::kMenuRegistered, msg::MENU_REGISTERED},
    {Caption::kMenuServers, msg::MENU_SERVERS},
    {Caption::kMenuChannels, msg::MENU_CHANNELS},
    {Caption::kMenuBans, msg::MENU_BANS},
    {Caption::kMenuHotlist, msg::MENU_HOTLIST},
    {Caption::kMenuFriends, msg::MENU_FRIENDS},
    {Caption::kMenuIgnore, msg::MENU_IGNORE},
    {Caption::kMenuBlock, msg::MENU_BLOCK},
    {Caption::kMenuHelp, msg::MENU_HELP},
    {Caption::kMenuManual, msg::MENU_MANUAL},
    {Caption::kMenuFaq, msg::MENU_FAQ},
    {Caption::kMenuForums, msg::MENU_FORUMS},
    {Caption::kMenuWeb, msg::MENU_WEB},
    {Caption::kMenuAbout, msg::MENU_ABOUT},
    {Caption::kMenuShow, msg::MENU_SHOW},
    {Caption::kMenuHide, msg::MENU_HIDE},
    {Caption::kMenuCopy, msg::MENU_COPY},
    {Caption::kBtnLog, msg::BTN_LOG},
    {Caption::kBtnUsers, msg::BTN_USERS},
    {Caption::kBtnRegistered, msg::BTN_REGISTERED},
    {Caption::kBtnServers, msg::BTN_SERVERS},
    {Caption::kBtnChannels, msg::BTN_CHANNELS},
    {Caption::kBtnBans, msg::BTN_BANS},
    {Caption::kBtnHotlist, msg::BTN_HOTLIST},
    {Caption::kBtnFriends, msg::BTN_FRIENDS},
    {Caption::kBtnIgnore, msg::BTN_IGNORE},
    {Caption::kBtnBlocks, msg::BTN_BLOCKS},
    {Caption::kBtnLogHint, msg::BTN_LOG_HINT},
    {Caption::kBtnUsersHint, msg::BTN_USERS_HINT},
    {Caption::kBtnRegisteredHint, msg::BTN_REGISTERED_HINT},
    {Caption::kBtnServersHint, msg::BTN_SERVERS_HINT},
    {Caption::kBtnChannelsHint, msg::BTN_CHANNELS_HINT},
    {Caption::kBtnBansHint, msg::BTN_BANS_HINT},
    {Caption::kBtnHotlistHint, msg::BTN_HOTLIST_HINT},
    {Caption::kBtnFriendsHint, msg::BTN_FRIENDS_HINT},
    {Caption::kBtnIgnoreHint, msg::BTN_IGNORE_HINT},
    {Caption::kBtnBlocksHint, msg::BTN_BLOCKS_HINT},
    {Caption::kLogLabel, msg::LOGWIN_LABEL},
    {Caption::kLogClear, msg::CLEAR},
    {Caption::kLogPause, msg::PAUSE},
    {Caption::kLogResume, msg::RESUME},
    {Caption::kLogMode, msg::MODE},
    {Caption::kLogAway, msg::CB_AWAY},
    {Caption::kLogAwayLabel, msg::LBL_AWAY},
    {Caption::kLogAwayPopup, msg::CB_AWAYPOPUP},
    {Caption::kLogSound, msg::LOGWIN_CB_SOUND},
    {Caption::kUsersLabel, msg::USERS_LABEL},
    {Caption::kUsersRefresh, msg::LIST_BTN_REFRESH},
    {Caption::kRegisteredLabel, msg::REGISTERED_LABEL},
    {Caption::kRegisteredRefresh, msg::REG_BTN_REFRESH},
    {Caption::kServersLabel, msg::SERVERS_LABEL},
    {Caption::kServersRefresh, msg::SBTN_REFRESH},
    {Caption::kChannelsLabel, msg::CHANNELS_LABEL},
    {Caption::kChannelsRefresh, msg::CBTN_REFRESH},
    {Caption::kBansLabel, msg::BANS_LABEL},
    {Caption::kBansRefresh, msg::BBTN_REFRESH},
    {Caption::kHotlistLabel, msg::HOTLIST_LABEL},
    {Caption::kHotlistRefresh, msg::HBTN_REFRESH},
    {Caption::kFriendsLabel, msg::FRIENDS_LABEL},
    {Caption::kFriendsRefresh, msg::FBTN_REFRESH},
    {Caption::kIgnoredLabel, msg::IGNORED_LABEL},
    {Caption::kIgnoredRefresh, msg::IBTN_REFRESH},
    {Caption::kBlocksLabel, msg::BLOCKS_LABEL},
    {Caption::kBlocksRefresh, msg::BLBTN_REFRESH},
    {Caption::kOk, msg::INTERFACE_OK},
    {Caption::kCancel, msg::INTERFACE_CANCEL},
    {Caption::kEditNapigator, msg::NAPIGATOR},
    {Caption::kEditDagsta, msg::DAGSTA},
    {Caption::kWhowas, msg::WHOWAS},
    {Caption::kConsolePong, msg::CONSOLEPONG},
};

// Compares the number of rows with the number of captions, so a new Caption without a row stops
// the build. It does not look at which captions are named; keep one row for each.
static_assert(std::size(kCaptionRows) == static_cast<size_t>(Caption::kCount), "one row per caption");

}  // namespace

// Reads whatever language the message table holds at the call, so it must run after the language
// files are loaded. The list pages' texts are not filled here: SwitchLanguage adds them from
// MakeListTexts.
WindowTexts MakeWindowTexts(const Messages& messages) {
  WindowTexts t;
  for (const CaptionRow& row : kCaptionRows) t[row.caption] = messages.Msg(row.id);
  // The settings dialog's texts are stored under their key in the language file instead of a
  // Caption, so a new key in that section reaches the window without a row above.
  for (const msg::KeyedText& k : msg::kKeyedTexts)
    if (k.file == msg::MsgFile::Language && k.section == "Settings") t.settings[std::string(k.key)] = messages.Msg(k.id);
  // The position in the list is the speed code itself: 0 to 10 inclusive, eleven names.
  for (uint8_t speed = 0; speed <= 10; ++speed) t.speed_names.emplace_back(SpeedName(speed));
  t.console = MakeConsoleTexts(messages);
  return t;
}

// ---------------------------------------------------------------- settings

namespace {

// "120,80,0": a width per column; anything else gives the page its own widths.
std::vector<int32_t> ParseWidths(const std::string& text) {
  // For "120,80,0" the commas are at 3 and 6; the last search finds none and is cut to the length,
  // 8, so start becomes 9 and the loop ends with three widths.
  std::vector<int32_t> widths;
  size_t start = 0;
  // The bound is inclusive so that an empty field after a final comma is still examined rather
  // than skipped.
  while (!text.empty() && start <= text.size()) {
    size_t comma = std::min(text.find(',', start), text.size());
    std::optional<int64_t> v = ParseInt(Trim(text.substr(start, comma - start)));
    // One bad field discards the whole list, since the widths after it could land on the wrong
    // columns. A width may be 0 to 10000, and a 65th field also discards the list.
    if (!v || *v < 0 || *v > 10000 || widths.size() == 64) return {};
    widths.push_back(static_cast<int32_t>(*v));
    start = comma + 1;
  }
  return widths;
}

// The inverse of ParseWidths: 120, 80 and 0 become "120,80,0". An empty list becomes an empty
// text, which reads back as an empty list.
std::string JoinWidths(const std::vector<int32_t>& widths) {
  std::string text;
  for (int32_t w : widths) text += (text.empty() ? "" : ",") + std::to_string(w);
  return text;
}

}  // namespace

// Carries more than StoreWindowSettings takes back: the toolbar, hidden status bars, friend sound,
// log switches and colours go only this way.
WindowSettings MakeWindowSettings(const Settings& s) {
  WindowSettings w;
  const InterfaceSettings& i = s.window;
  w.left = i.left;
  w.top = i.top;
  w.width = i.width;
  w.height = i.height;
  w.state = i.state;
  w.splitter = i.splitter;
  w.close_window = i.close_window;
  w.show_tray = i.show_tray;
  w.show_toolbar = i.show_toolbar;
  // Status bars 2 to 5 sit at positions 0 to 3.
  w.hide_status = {i.hide_status2, i.hide_status3, i.hide_status4, i.hide_status5};
  w.is_away = i.is_away;
  w.away_popup = i.away_popup;
  w.away_message = i.away_message;
  w.chat_sound = s.channels.chat_sound;
  w.friend_sound = s.friend_sound;
  w.refresh_servers = i.refresh_servers;
  ListPageSettings& l = w.lists;
  // StoreWindowSettings reads these boxes back by number, so a change of order here must be made
  // there too.
  l.users_boxes = {i.cb_users_modes, i.cb_users_users, i.cb_users_leeched,
                   i.cb_users_muzzled, i.cb_users_local, i.cb_users_remote};
  l.users_filter = i.users_filter;
  l.reg_filter = i.reg_filter;
  l.users_reason = i.users_reason;
  l.reg_reason = i.reg_reason;
  l.ch_reason = i.ch_reason;
  l.ban_reason = i.ban_reason;
  // The order must follow the page constants of ListPageSettings, because StoreWindowSettings
  // picks the values out by those names.
  l.sort = {i.sort_users, i.sort_registered, i.sort_servers, i.sort_channels,
            i.sort_bans,  i.sort_lists,      i.sort_hotlist};
  l.users_hidden = i.users_list_hide;
  for (size_t page = 0; page < l.widths.size(); ++page) l.widths[page] = ParseWidths(i.column_widths[page]);
  w.log = {s.log.login, s.log.search, s.log.browse, s.log.transfers, s.log.napigator, s.log.dagsta};
  w.log_console_data = s.log.log_console_data;
  const ColorSettings& c = s.colors;
  // Keeps the low 24 bits and drops the sign and anything above: -1 becomes 0xFFFFFF.
  auto colour = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFFFu; };
  w.colours = {colour(c.clBackground), colour(c.clText),     colour(c.clError), colour(c.clWallop),
               colour(c.clAnnounce),   colour(c.clWhowas),   colour(c.clPong),  colour(c.clChatMessage)};
  w.console = MakeConsoleWindowSettings(s);
  return w;
}

// Overwrites only the fields assigned below; the rest of the settings keep their values. A field
// added to the window's structure is not kept until it gets a line here.
void StoreWindowSettings(const WindowSettings& w, Settings& s) {
  InterfaceSettings& i = s.window;
  i.left = w.left;
  i.top = w.top;
  i.width = w.width;
  i.height = w.height;
  i.state = w.state;
  i.splitter = w.splitter;
  i.close_window = w.close_window;
  i.show_tray = w.show_tray;  // the settings dialog switches the tray icon
  i.is_away = w.is_away;
  i.away_popup = w.away_popup;
  i.away_message = w.away_message;
  i.refresh_servers = w.refresh_servers;
  s.channels.chat_sound = w.chat_sound;
  // The one value taken from the console part; the others there are not stored by this function.
  s.hotlist_sound = w.console.hotlist_sound;  // the hotlist page's sound box
  const ListPageSettings& l = w.lists;
  // The positions mirror the list built in MakeWindowSettings.
  i.cb_users_modes = l.users_boxes[0];
  i.cb_users_users = l.users_boxes[1];
  i.cb_users_leeched = l.users_boxes[2];
  i.cb_users_muzzled = l.users_boxes[3];
  i.cb_users_local = l.users_boxes[4];
  i.cb_users_remote = l.users_boxes[5];
  i.users_filter = l.users_filter;
  i.reg_filter = l.reg_filter;
  i.users_reason = l.users_reason;
  i.reg_reason = l.reg_reason;
  i.ch_reason = l.ch_reason;
  i.ban_reason = l.ban_reason;
  using L = ListPageSettings;
  i.sort_users = l.sort[L::kUsers];
  i.sort_registered = l.sort[L::kRegistered];
  i.sort_servers = l.sort[L::kServers];
  i.sort_channels = l.sort[L::kChannels];
  i.sort_bans = l.sort[L::kBans];
  i.sort_lists = l.sort[L::kLists];
  i.sort_hotlist = l.sort[L::kHotlist];
  i.users_list_hide = l.users_hidden;
  for (size_t page = 0; page < l.widths.size(); ++page) i.column_widths[page] = JoinWidths(l.widths[page]);
}

// ---------------------------------------------------------------- languages

std::vector<LanguageChoice> ListLanguages(const std::string& programDir) {
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with the
  // files found so far.
  std::vector<LanguageChoice> out;
  std::error_code ec;
  // Stepped with the error code: a range-for's step throws when the folder cannot be read.
  for (std::filesystem::directory_iterator it(programDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    // An error code of its own: a failed check skips this entry, whereas using ec would end the
    // whole walk.
    std::error_code fe;
    if (!entry.is_regular_file(fe)) continue;
    std::string file = entry.path().filename().string();
    // The length test comes first, since the subtraction would wrap on a shorter name; it also
    // rules out a file called just ".lng". The suffix is compared without case, so "German.LNG" is
    // listed as "german".
    if (file.size() <= 4 || LowerCase(file.substr(file.size() - 4)) != ".lng") continue;
    Profile p;
    if (!p.LoadFile(entry.path().string())) continue;
    LanguageChoice c;
    c.name = LowerCase(file.substr(0, file.size() - 4));
    c.language = p.ReadString("Version", "Language");
    c.version = p.ReadString("Version", "Version");
    c.comments = p.ReadString("Version", "Comments");
    // A file without a version is still listed; the language and the comments are required.
    if (!c.name.empty() && !c.language.empty() && !c.comments.empty()) out.push_back(std::move(c));
  }
  // Directory order is unspecified, so sorting gives the chooser the same order each time.
  std::sort(out.begin(), out.end(), [](const LanguageChoice& a, const LanguageChoice& b) { return a.name < b.name; });
  return out;
}

// Asks for the first settings through the frontend's form and saves the answer to `config`. The
// form object carries data both ways: it goes out holding proposals, and its fields are read again
// after the call.
void RunFirstRunSetup(Server& s) {
  const std::string path = ConfigPath(s.ProgramDir);
  Profile p;
  // A file that cannot be loaded is no obstacle here: the reads below then fall back to their
  // defaults.
  p.LoadFile(path);
  FirstRunSetup form;
  form.ports = p.ReadString("Server", "Ports", "3456 8888");
  form.report_host = p.ReadString("Server", "ReportHost", "localhost");
  form.admin = p.ReadString("Console", "User", "Admin");
  form.valid_admin = [](const std::string& nick) { return IsValidNick(nick, true); };
  SetupResult result = s.frontend().RunFirstRunSetup(form);
  // Leaves before the profile is changed or saved, so the file of defaults is not overwritten by
  // the lines below.
  if (result == SetupResult::kNoForm) {
    WriteFirstRunConfig(s.ProgramDir);
    return;
  }
  // The form writes the version as soon as it opens, so the file exists even when it is
  // cancelled; the defaults apply to the rest.
  p.WriteString("Server", "Version", "2.3.0");
  // The name is checked again after the form closes, and the three values stand or fall together:
  // an invalid name leaves the ports and the host unwritten as well.
  if (result == SetupResult::kAccepted && form.valid_admin(form.admin)) {
    p.WriteString("Server", "Ports", form.ports);
    p.WriteString("Server", "ReportHost", form.report_host);
    p.WriteString("Console", "User", form.admin);
  }
  // Mode 0600 lets only the owning account read and write the file.
  p.Save(path, 0600);
}

// Only returns the choice; unlike SwitchLanguage, it neither stores it nor loads any messages.
std::string ChooseFirstLanguage(Server& s) { return s.frontend().ChooseLanguage(ListLanguages(s.ProgramDir)); }

void ShowLanguageChooser(Server& s) {
  s.frontend().ShowLanguageChooser(ListLanguages(s.ProgramDir), s.settings.language);
}

// Changes the language while the server runs. The texts are built only after the loads, and the
// list texts are added before the frontend gets them, so the window receives one complete set.
void SwitchLanguage(Server& s, const std::string& name) {
  // Trimmed and in lower case, like the names ListLanguages offers: " German " becomes "german".
  std::string language = LowerCase(Trim(name));
  // Only a file of the program directory: the name never leads elsewhere.
  if (language.empty() || language.find_first_of("/\\") != std::string::npos || language[0] == '.') return;
  // Changes the settings in memory; `config` is not written here.
  s.settings.language = language;
  // English first, so that keys the chosen file lacks read English, as at start-up.
  s.messages.LoadLanguage(s.ProgramDir, "english");
  // English is already loaded, so choosing it needs no second pass.
  if (language != "english") s.messages.LoadLanguage(s.ProgramDir, language);
  WindowTexts texts = MakeWindowTexts(s.messages);
  texts.lists = MakeListTexts(s);
  s.frontend().ApplyTexts(texts);
}

// The way back for the log switches, which StoreWindowSettings leaves alone.
void SetLogSwitches(Server& s, const std::string& text) {
  LogSwitches w;
  // Decoded into a local copy first, so a text that cannot be read leaves the present switches as
  // they were.
  if (!DecodeLogSwitches(text, w)) return;
  // Only the six switches are copied; other log settings, such as write_stats and
  // log_console_data, are untouched.
  LogSettings& l = s.settings.log;
  l.login = w.login;
  l.search = w.search;
  l.browse = w.browse;
  l.transfers = w.transfers;
  l.napigator = w.napigator;
  l.dagsta = w.dagsta;
}

}  // namespace velkor
