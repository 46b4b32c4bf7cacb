/*
 * Loads, saves and edits the server's configuration by walking groups of keys with a visitor,
 * which either fills the settings from a profile or writes them back into one. Loading resets the
 * settings, repairs old files, then reads the groups in a fixed order, because some defaults and
 * checks depend on values read earlier. Saving starts from the file as it stands and overwrites
 * just the keys in the shared list, so other keys survive. A file that exists but cannot be read
 * is never saved over. The announcement lines live in a second file beside it.
 */
#include "config/config_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>

#include <openssl/rand.h>

#include "config/profile.h"
#include "core/text.h"
#include "core/text_file.h"

namespace velkor {
namespace {

// SaveConfig and WriteFirstRunConfig stamp this into the file. A file with another version gets
// the corrections in LoadConfigFrom, and a file without the key counts as current.
constexpr const char* kCurrentVersion = "2.3.0";
constexpr mode_t kConfigMode = 0600;  // the file holds the announcer passwords
// Lower bound for both announcers' Delay, applied after the keys are read: a file value of 30000
// becomes 60000.
constexpr int32_t kMinAnnouncerDelay = 60000;
constexpr int64_t kMiB = 1048576;

// One pass over a group of keys, either reading them from the profile into the settings
// (the member's current value is the default) or writing the members into the profile.
// Keeping both directions in one list means a key can never be read under one name and
// written under another.
class KeyVisitor {
 public:
  virtual ~KeyVisitor() = default;
  // Lets a visiting function take a step in one direction only, such as deriving a default before
  // a read or trimming a value after it.
  virtual bool Reading() const = 0;
  // In all four methods `v` is the default and the result when reading, and the value to store
  // when writing.
  virtual void Bool(std::string_view section, std::string_view key, bool& v) = 0;
  virtual void Int(std::string_view section, std::string_view key, int32_t& v) = 0;
  virtual void Int64(std::string_view section, std::string_view key, int64_t& v) = 0;
  virtual void Str(std::string_view section, std::string_view key, std::string& v) = 0;
};

using WarnFn = std::function<void(const ConfigWarning&)>;

// Reads the keys; a value that is not a number keeps the member's default and is reported.
class Reader final : public KeyVisitor {
 public:
  // Both arguments are held by reference and must outlive the reader, which is why callers without
  // a warning hook pass a named empty function and not a temporary.
  Reader(const Profile& p, const WarnFn& warn) : p_(p), warn_(warn) {}
  bool Reading() const override { return true; }
  // Goes through the number path, so any non-zero number reads as true. A text such as "yes" is
  // reported and leaves the default, which the warning shows as 1 or 0.
  void Bool(std::string_view s, std::string_view k, bool& v) override {
    int32_t n = v ? 1 : 0;
    Number(s, k, n);
    v = n != 0;
  }
  void Int(std::string_view s, std::string_view k, int32_t& v) override { Number(s, k, v); }
  void Int64(std::string_view s, std::string_view k, int64_t& v) override { Number(s, k, v); }
  void Str(std::string_view s, std::string_view k, std::string& v) override { v = p_.ReadString(s, k, v); }

 private:
  // A missing key is normal and stays silent; a warning is given only for a key that is present
  // and does not parse. The warning prints `v` as the value used instead, so this relies on
  // ParseNumber leaving `v` alone when it fails.
  template <typename T>
  void Number(std::string_view s, std::string_view k, T& v) {
    if (!p_.KeyExists(s, k)) return;
    const std::string text = p_.ReadString(s, k);
    if (Profile::ParseNumber(text, v)) return;
    if (warn_) warn_(ConfigWarning{std::string(s), std::string(k), text, "is not a number", std::to_string(v)});
  }

  const Profile& p_;
  const WarnFn& warn_;
};

// Stores each member it is handed without changing it; the non-const references are there because
// the interface is shared with Reader.
class Writer final : public KeyVisitor {
 public:
  explicit Writer(Profile& p) : p_(p) {}
  bool Reading() const override { return false; }
  void Bool(std::string_view s, std::string_view k, bool& v) override { p_.WriteBool(s, k, v); }
  void Int(std::string_view s, std::string_view k, int32_t& v) override { p_.WriteInt(s, k, v); }
  void Int64(std::string_view s, std::string_view k, int64_t& v) override { p_.WriteInt64(s, k, v); }
  void Str(std::string_view s, std::string_view k, std::string& v) override { p_.WriteString(s, k, v); }

 private:
  Profile& p_;
};

// ---- [Interface] ----

void VisitInterfaceGeometry(KeyVisitor& v, InterfaceSettings& w) {
  // Kept apart from the other [Interface] keys because SaveConfig writes these five only when the
  // window state is 0, while loading reads them whatever the state is.
  constexpr const char* S = "Interface";
  v.Int(S, "Left", w.left);
  v.Int(S, "Top", w.top);
  v.Int(S, "Width", w.width);
  v.Int(S, "Height", w.height);
  v.Int(S, "Splitter", w.splitter);
}

// Paired by position with InterfaceSettings::users_list_hide: moving a name here makes existing
// files load into the wrong flag.
constexpr std::array<const char*, 16> kUsersListHideKeys{
    "UsersListHideLevel",  "UsersListHideShared",    "UsersListHideSize",    "UsersListHideAverage",
    "UsersListHideSoft",   "UsersListHideSpeed",     "UsersListHideIP",      "UsersListHidePort",
    "UsersListHideTime",   "UsersListHideUp",        "UsersListHideDown",    "UsersListHideTransfers",
    "UsersListHideTotalUp", "UsersListHideTotalDown", "UsersListHideTotal",  "UsersListHideServer"};
// Paired by position with InterfaceSettings::column_widths, so the order matters here too.
constexpr std::array<const char*, 7> kColumnWidthKeys{"ColumnsUsers", "ColumnsRegistered", "ColumnsServers",
                                                      "ColumnsChannels", "ColumnsBans", "ColumnsLists",
                                                      "ColumnsHotlist"};

// Every [Interface] key but the geometry and CloseWindow.
void VisitInterfaceRest(KeyVisitor& v, InterfaceSettings& w) {
  constexpr const char* S = "Interface";
  v.Int(S, "State", w.state);
  v.Bool(S, "ShowToolBar", w.show_toolbar);
  v.Bool(S, "HideStatus2", w.hide_status2);
  v.Bool(S, "HideStatus3", w.hide_status3);
  v.Bool(S, "HideStatus4", w.hide_status4);
  v.Bool(S, "HideStatus5", w.hide_status5);
  v.Bool(S, "HideRegisterBtn", w.hide_register_btn);
  v.Bool(S, "ShowTray", w.show_tray);
  v.Bool(S, "SwitchChat", w.switch_chat);
  v.Bool(S, "CBUsersModes", w.cb_users_modes);
  v.Bool(S, "CBUsersUsers", w.cb_users_users);
  v.Bool(S, "CBUsersLeeched", w.cb_users_leeched);
  v.Bool(S, "CBUsersMuzzled", w.cb_users_muzzled);
  v.Bool(S, "CBUsersLocal", w.cb_users_local);
  v.Bool(S, "CBUsersRemote", w.cb_users_remote);
  v.Str(S, "UsersFilter", w.users_filter);
  v.Str(S, "RegFilter", w.reg_filter);
  v.Str(S, "UsersReason", w.users_reason);
  v.Str(S, "RegReason", w.reg_reason);
  v.Str(S, "ChReason", w.ch_reason);
  v.Str(S, "BanReason", w.ban_reason);
  v.Int(S, "SortUsers", w.sort_users);
  v.Int(S, "SortRegistered", w.sort_registered);
  v.Int(S, "SortServers", w.sort_servers);
  v.Int(S, "SortChannels", w.sort_channels);
  v.Int(S, "SortBans", w.sort_bans);
  v.Int(S, "SortLists", w.sort_lists);
  v.Int(S, "SortHotlist", w.sort_hotlist);
  v.Bool(S, "RefreshServers", w.refresh_servers);
  v.Bool(S, "IsAway", w.is_away);
  v.Bool(S, "AwayPopup", w.away_popup);
  v.Str(S, "AwayMessage", w.away_message);
  for (size_t i = 0; i < kUsersListHideKeys.size(); ++i) v.Bool(S, kUsersListHideKeys[i], w.users_list_hide[i]);
  for (size_t i = 0; i < kColumnWidthKeys.size(); ++i) v.Str(S, kColumnWidthKeys[i], w.column_widths[i]);
}

// ---- [Colors] ----

void VisitColors(KeyVisitor& v, ColorSettings& c) {
  constexpr const char* S = "Colors";
  v.Int(S, "clBackground", c.clBackground);
  v.Int(S, "clText", c.clText);
  v.Int(S, "clError", c.clError);
  v.Int(S, "clWallop", c.clWallop);
  v.Int(S, "clAnnounce", c.clAnnounce);
  v.Int(S, "clWhowas", c.clWhowas);
  v.Int(S, "clPong", c.clPong);
  v.Int(S, "clOffline", c.clOffline);
  v.Int(S, "clOnline", c.clOnline);
  v.Int(S, "clDebugData", c.clDebugData);
  v.Int(S, "clNapigator", c.clNapigator);
  v.Int(S, "clDagsta", c.clDagsta);
  v.Int(S, "clSearch", c.clSearch);
  v.Int(S, "clBrowse", c.clBrowse);
  v.Int(S, "clTransfer", c.clTransfer);
  v.Int(S, "clTopic", c.clTopic);
  v.Int(S, "clChannelMessage", c.clChannelMessage);
  v.Int(S, "clChannelMyMessage", c.clChannelMyMessage);
  v.Int(S, "clChannelEmote", c.clChannelEmote);
  v.Int(S, "clChannelMyEmote", c.clChannelMyEmote);
  v.Int(S, "clChannelJoin", c.clChannelJoin);
  v.Int(S, "clChannelPart", c.clChannelPart);
  v.Int(S, "clChatMessage", c.clChatMessage);
  v.Int(S, "clChatMyMessage", c.clChatMyMessage);
}

// ---- [Server] ----

// A name the setting does not know keeps the default (UTF-8, today's behaviour); `auto`
// only where `allowAuto`.
void VisitEncoding(KeyVisitor& v, const char* section, const char* key, WireEncoding& e, bool allowAuto) {
  // Starting from the current encoding's name means a missing key parses back to the value already
  // held. The text "auto" for AutoDefault does parse, but is refused there and `e` stays as it
  // was.
  std::string name = WireEncodingName(e);
  v.Str(section, key, name);
  // When writing, the name has now been stored and there is nothing to take back.
  if (!v.Reading()) return;
  std::optional<WireEncoding> parsed = ParseWireEncoding(name);
  if (parsed && (allowAuto || *parsed != WireEncoding::kAuto)) e = *parsed;
}

// The keys SaveConfig writes together with the window's state.
void VisitServerSockets(KeyVisitor& v, Settings& s) {
  constexpr const char* S = "Server";
  v.Str(S, "SocketsInterface", s.sockets_interface);
  v.Bool(S, "UserSocketsDefault", s.user_sockets_default);
  v.Int(S, "UserSocketsSend", s.user_sockets_send);
  v.Int(S, "UserSocketsRecv", s.user_sockets_recv);
  v.Int(S, "UserSocketsSendMax", s.user_sockets_send_max);
  v.Bool(S, "ServerSocketsDefault", s.server_sockets_default);
  v.Int(S, "ServerSocketsSend", s.server_sockets_send);
  v.Int(S, "ServerSocketsRecv", s.server_sockets_recv);
  // In older files this key may be absent or 0; LoadConfigFrom then derives it from CPUUsage4
  // before the visitors run.
  v.Int(S, "CPUUsage5", s.max_cpu_usage);
  v.Bool(S, "CPUDisable", s.max_cpu_disable);
}

// Every other [Server] key that SaveConfig writes, in the order of the key table.
void VisitServerMain(KeyVisitor& v, Settings& s) {
  constexpr const char* S = "Server";
  v.Int(S, "TimeoutLogin", s.timeout_login);
  v.Bool(S, "RegisteredOnly", s.registered_only);
  v.Bool(S, "AllowRegister", s.allow_register);
  v.Int(S, "AllowLink", s.allow_link);
  v.Bool(S, "LinkOnly1", s.autolink_only1);
  v.Str(S, "RegisteredUser", s.registered_user);
  v.Str(S, "LinkPassword", s.link_password);
  v.Str(S, "AllowedServers", s.allowed_servers);
  v.Bool(S, "RestrictOutgoingConnections", s.restrict_outgoing_connections);
  v.Str(S, "RestrictedList", s.restricted_list);
  v.Str(S, "Language", s.language);
  v.Int(S, "MaxConnections", s.max_users);
  v.Int(S, "MaxUsersPerMinute", s.max_users_per_minute);
  v.Int(S, "Stats", s.stats_delay);
  v.Int(S, "MaxHotList", s.max_hotlist);
  v.Int(S, "MaxIgnoreList", s.max_ignorelist);
  v.Int(S, "MaxClones", s.max_clones);
  v.Int(S, "MemoryLimit", s.memory_limit);
  v.Bool(S, "ReconnectDelay", s.reconnect_delay);
  v.Int(S, "MaxSearchesPM", s.max_searches_pm);
  v.Bool(S, "SearchLagNoForwardRequests", s.drop_search_requests);
  v.Bool(S, "SearchLagNoForwardResults", s.drop_search_results);
  v.Bool(S, "BrowseLagNoForwardRequests", s.drop_browse_requests);
  v.Bool(S, "BrowseLagNoForwardResults", s.drop_browse_results);
  v.Int(S, "TimeoutRemoteSearch", s.timeout_remote_search);
  v.Int(S, "DefSearchResults", s.def_search_results);
  v.Int(S, "MaxSearchResults", s.max_search_results);
  v.Int(S, "MaxRemoteSearchResults", s.max_remote_search_results);
  v.Bool(S, "DisableRemoteSearch", s.disable_remote_search);
  v.Int(S, "MaxBrowseResults", s.max_browse_results);
  v.Int(S, "MaxRemoteBrowseResults", s.max_remote_browse_results);
  v.Bool(S, "NetworkHub", s.network_hub);
  v.Bool(S, "SyncRegistered", s.hub_syncreg);
  // SyncBans defaults to the value of NetworkHub, so this must stand after NetworkHub is read and
  // before SyncBans is. A file with NetworkHub on and no SyncBans key ends with hub_syncban true;
  // an explicit SyncBans still wins.
  if (v.Reading()) s.hub_syncban = s.network_hub;
  v.Bool(S, "SyncBans", s.hub_syncban);
  v.Bool(S, "MetaServer", s.meta_server);
  v.Int(S, "MetaPort", s.meta_port);
  v.Bool(S, "WallopServerBans", s.wallop_server_bans);
  v.Bool(S, "RedirectCQEX", s.redirect_cqex);
  v.Str(S, "BanMail", s.ban_mail);
  v.Str(S, "RedirectURL", s.redirect_url);
  v.Int(S, "MaxBandwidthUp", s.max_bandwidth_up);
  v.Int(S, "MaxBandwidthDown", s.max_bandwidth_down);
  v.Bool(S, "LimitServersBandwidth", s.limit_servers_bandwidth);
  v.Bool(S, "FriendSound", s.friend_sound);
  v.Bool(S, "HotlistSound", s.hotlist_sound);
  v.Int(S, "MaxSendQueue", s.max_send_queue);
  v.Int(S, "SendTimeout", s.send_timeout);
  v.Int(S, "ChannelOutputDelay", s.channel_output_delay);
  v.Int(S, "MaxPendingPerAddress", s.max_pending_per_address);
  VisitEncoding(v, S, "Encoding", s.encoding, true);
  VisitEncoding(v, S, "AutoDefault", s.auto_default, false);
}

// VisitEncoding drops an unknown name silently, so the raw texts are read again here to tell the
// operator. It has to apply the same rule as VisitEncoding, or the log and the setting would
// disagree.
template <typename Log>
void ReportUnknownEncodings(const Profile& p, const Log& log) {
  for (const char* key : {"Encoding", "AutoDefault"}) {
    const std::string name = p.ReadString("Server", key, "");
    std::optional<WireEncoding> parsed = ParseWireEncoding(name);
    // "auto" counts as known for Encoding alone. The string_view makes this a comparison of
    // characters, not of pointers.
    const bool known = parsed && (*parsed != WireEncoding::kAuto || std::string_view(key) == "Encoding");
    // The empty default used above means a missing key gives an empty name and no message.
    if (!name.empty() && !known) log(std::string("mainform::loadconfig: unknown ") + key + " \"" + name + "\", utf-8 is used");
  }
}

void VisitServers(KeyVisitor& v, Settings& s) {
  v.Bool("Servers", "AcceptRemoteUserRegistrations", s.accept_remote_user_registrations);
}

// ---- [Log] ----

void VisitLog(KeyVisitor& v, LogSettings& l) {
  constexpr const char* S = "Log";
  v.Bool(S, "SaveToFile", l.save_to_file);
  v.Bool(S, "LogConsoleData", l.log_console_data);
  v.Bool(S, "LogCommands", l.log_commands);
  v.Bool(S, "Napigator", l.napigator);
  v.Bool(S, "Dagsta", l.dagsta);
  v.Bool(S, "Login", l.login);
  v.Bool(S, "Search", l.search);
  v.Bool(S, "Browse", l.browse);
  v.Bool(S, "Transfers", l.transfers);
  v.Bool(S, "ServerCommands", l.server_commands);
  v.Bool(S, "WriteStats", l.write_stats);
  v.Bool(S, "ClearServerStats", l.clear_server_stats);
  v.Bool(S, "ClearClientStats", l.clear_client_stats);
  v.Int(S, "DailyFileLimitMB", l.daily_file_limit_mb);
}

// ---- [Channels] ----

void VisitChannels(KeyVisitor& v, ChannelSettings& c) {
  constexpr const char* S = "Channels";
  v.Bool(S, "AllowCreate", c.allow_create_channels);
  v.Int(S, "MaxChannels", c.max_channels);
  v.Int(S, "MaxChannelsTotal", c.max_channels_total);
  v.Bool(S, "BlockCQEXColors", c.block_cqex_chat);
  v.Bool(S, "OldOpSay", c.old_op_say);
  v.Int(S, "MaxPrivateMessage", c.max_private_message);
  v.Int(S, "MaxChatMessage", c.max_chat_message);
  v.Bool(S, "ShowOperators", c.show_operators);
  // These two change how channels are stored and take effect at the next start; only the
  // settings dialog writes them.
  if (v.Reading()) {
    // Since the writer skips both keys, a save leaves whatever the loaded file holds for them, and
    // SettingsProfile does not contain them. ApplySettingsProfile changes them only when the
    // dialog sends them.
    v.Bool(S, "IRCStyle", c.irc_style);
    v.Bool(S, "LowerCase", c.lower_case);
  }
  v.Bool(S, "PreventShouting", c.prevent_shouting);
  v.Bool(S, "ChatFlash", c.chat_flash);
  v.Bool(S, "ChatMinimize", c.chat_minimize);
  v.Bool(S, "WallopAsMessage", c.wallop_as_message);
  v.Bool(S, "ChatSound", c.chat_sound);
  v.Int(S, "FloodRepeat", c.flood_repeat);
  v.Int(S, "FloodSame", c.flood_same);
  v.Bool(S, "FloodWarning", c.flood_warning);
  v.Bool(S, "FloodEnabled", c.flood_enable);
}

// ---- [Levels] ----

constexpr std::array<const char*, 6> kLevelKeys{"Leech", "User", "Moderator", "Admin", "Elite", "Console"};

// Key i belongs to names[i], so the order of kLevelKeys must follow the order of the levels in
// LevelNames.
void VisitLevels(KeyVisitor& v, LevelNames& l) {
  for (size_t i = 0; i < kLevelKeys.size(); ++i) v.Str("Levels", kLevelKeys[i], l.names[i]);
}

// ---- [Share] ----

void VisitShare(KeyVisitor& v, ShareSettings& sh) {
  constexpr const char* S = "Share";
  v.Bool(S, "Inform", sh.share_error_inform);
  v.Bool(S, "Allow", sh.allow_share);
  v.Int(S, "MaxShare", sh.max_share);
  v.Int(S, "MinFileName", sh.min_filename);
  v.Int(S, "MaxIndex", sh.max_index);
  v.Int(S, "MinDuration", sh.min_duration);
  v.Int64(S, "ServerFilesLimit", sh.max_share_total);
  v.Int(S, "MaxAudio", sh.max_share_audio);
  v.Int(S, "MaxVideo", sh.max_share_video);
  v.Int(S, "MaxImages", sh.max_share_image);
  v.Int(S, "MaxApps", sh.max_share_app);
  v.Int(S, "MaxCD", sh.max_share_cd);
  v.Int(S, "MaxText", sh.max_share_text);
  v.Int(S, "MaxMP3", sh.max_share_mp3);
  v.Int64(S, "MinSizeAudio", sh.min_filesize_audio);
  v.Int64(S, "MaxSizeAudio", sh.max_filesize_audio);
  v.Int64(S, "MinSizeVideo", sh.min_filesize_video);
  v.Int64(S, "MaxSizeVideo", sh.max_filesize_video);
  v.Int64(S, "MinSizeImage", sh.min_filesize_image);
  v.Int64(S, "MaxSizeImage", sh.max_filesize_image);
  v.Int64(S, "MinSizeApp", sh.min_filesize_app);
  v.Int64(S, "MaxSizeApp", sh.max_filesize_app);
  v.Int64(S, "MinSizeCD", sh.min_filesize_cd);
  v.Int64(S, "MaxSizeCD", sh.max_filesize_cd);
  v.Int64(S, "MinSizeText", sh.min_filesize_text);
  v.Int64(S, "MaxSizeText", sh.max_filesize_text);
  v.Int64(S, "MinSizeMP3", sh.min_filesize_mp3);
  v.Int64(S, "MaxSizeMP3", sh.max_filesize_mp3);
  v.Bool(S, "NoModem", sh.share_nomodem);
  v.Bool(S, "CheckDup", sh.check_dup);
  v.Str(S, "MP3 Extensions", sh.mp3_extensions);
  v.Str(S, "Audio Extensions", sh.audio_extensions);
  v.Str(S, "Video Extensions", sh.video_extensions);
  v.Str(S, "Text Extensions", sh.text_extensions);
  v.Str(S, "Image Extensions", sh.image_extensions);
  v.Str(S, "App Extensions", sh.app_extensions);
  v.Str(S, "CD Extensions", sh.cd_extensions);
  // The key is "Share" followed by the bitrate itself, so adding or changing an entry in
  // kShareBitrates also changes which keys the file uses.
  for (size_t i = 0; i < kShareBitrates.size(); ++i)
    v.Bool(S, "Share" + std::to_string(kShareBitrates[i]), sh.share_bitrates[i]);
  v.Bool(S, "ShareUnknown", sh.share_unknown);
  v.Int(S, "MinShare", sh.min_share);
  v.Int(S, "MinShareDelay", sh.min_share_delay);
  v.Bool(S, "MinShareBan", sh.min_share_ban);
  v.Bool(S, "MinShareBanIP", sh.min_share_banip);
  v.Int(S, "MinShareBanTime", sh.min_share_bantime);
  // Held in bytes, stored in whole MiB.
  int32_t mib = static_cast<int32_t>(std::clamp<int64_t>(sh.min_share_size / kMiB, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
  // `mib` begins as the current size in whole MiB and serves as the default. The division drops
  // the remainder: 5000000 bytes become 4 and are stored as 4.
  v.Int(S, "MinShareSize", mib);
  // The cast comes before the multiplication so the product is 64-bit: 4096 MiB gives 4294967296,
  // which an int32_t could not hold. This runs even if the key is missing, so after a read the
  // size is a whole number of MiB.
  if (v.Reading()) sh.min_share_size = static_cast<int64_t>(mib) * kMiB;
  v.Bool(S, "MinShareFullOnly", sh.min_share_fullonly);
  v.Bool(S, "MinShareKick10", sh.min_share_only10);
  v.Bool(S, "MinShareKickChat", sh.min_share_kickchat);
}

// ---- [Napigator], [Dagsta] ----

void VisitAnnouncer(KeyVisitor& v, std::string_view section, AnnouncerSettings& a, bool napigator) {
  // The caller chooses the section, so both announcers share one list of keys. When loading a
  // file, report_port has to hold the main port beforehand, as that is the default for a missing
  // ReportPort.
  v.Str(section, "Host", a.host);
  v.Str(section, "Port", a.port);
  v.Str(section, "User", a.user);
  v.Str(section, "Password", a.password);
  v.Bool(section, "Enabled", a.enabled);
  v.Int(section, "ReportPort", a.report_port);
  v.Str(section, "ReportIP", a.report_ip);
  v.Bool(section, "AutoDisconnect", a.auto_disconnect);
  v.Int(section, "Delay", a.delay);
  // Only the settings dialog writes FakeIP.
  if (napigator && v.Reading()) v.Bool(section, "FakeIP", a.fake_ip);
}

// ---- [Blocked] ----

// Block keys by client kind 0..25.
constexpr std::array<const char*, kClientKinds> kBlockedKeys{
    "Napster",   "AudioGnome", "WinMX",   "GnomePlus+", "Amster",    "FileNavigator", "CQ_EX",
    "SunshineUN", "TekNap",    "Nap",     "MacNap",     "MP3Rage",   "XNap",          "Spotlight",
    "NFS",       "DMNapster",  "KNapster", "Lopster",   "Rapigator", "Swaptor",       "Dagsta",
    "Floodster", "Drumbeat",   "WinMXFake", "MLDonkey", "Other"};

void VisitBlocked(KeyVisitor& v, BlockedSettings& b) {
  constexpr const char* S = "Blocked";
  // The index is the client kind, so a kind keeps its place in kBlockedKeys for as long as files
  // with these keys are in use.
  for (size_t i = 0; i < kBlockedKeys.size(); ++i) v.Bool(S, kBlockedKeys[i], b.clients[i]);
  v.Str(S, "CustomMessage", b.custom_message);
  v.Int(S, "UseCustomMessage", b.use_custom_message);
  v.Bool(S, "LimitMX", b.limit_mx);
  v.Int(S, "QuotaMX", b.quota_mx);
  v.Int(S, "MXBanTime", b.mx_ban_time);
  // The keys are numbered from 0: CustomClient0, CustomClient1 and so on up to kCustomClients - 1.
  for (size_t i = 0; i < kCustomClients; ++i) v.Str(S, "CustomClient" + std::to_string(i), b.custom_clients[i]);
}

// ---- [OldReport], [NewReport], [Announcements] ----

void VisitReports(KeyVisitor& v, Settings& s) {
  v.Bool("OldReport", "Enabled", s.old_report.enabled);
  v.Int("OldReport", "Port", s.old_report.port);
  v.Bool("NewReport", "Enabled", s.new_report.enabled);
  v.Int("NewReport", "Port", s.new_report.port);
  v.Bool("NewReport", "HideHub", s.new_report.hide_hub);
}

// ---- [Metrics] ----

void VisitMetrics(KeyVisitor& v, MetricsSettings& m) {
  v.Bool("Metrics", "Enabled", m.enabled);
  v.Int("Metrics", "Port", m.port);
  v.Str("Metrics", "Address", m.address);
  // Only a value that was read is trimmed; writing stores the member as it is.
  if (v.Reading()) m.address = Trim(m.address);
}

// Covers the [Announcements] section alone. The texts to announce are in the separate file handled
// by ReadAnnouncements and WriteAnnouncements.
void VisitAnnouncements(KeyVisitor& v, AnnouncementSettings& a) {
  v.Bool("Announcements", "Enabled", a.enabled);
  v.Str("Announcements", "User", a.user);
  v.Int("Announcements", "Timer", a.timer);
}

// ---- helpers ----

bool FileExists(const std::string& path) {
  // Callers combine this with a failed LoadFile to tell a missing file, which is fine, from one
  // that is there but unreadable, which must not be overwritten. A directory of that name counts
  // as existing too.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Adds a slash only where one is needed: "/srv" and "/srv/" both give "/srv/config" for "config".
// An empty directory gives the bare name, which is relative to the working directory.
std::string DirFile(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// A port number, or 0 for an entry that is not one.
int32_t ParsePort(std::string_view text) {
  text = TrimView(text);
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be used up, so "80x" gives 0 and not 80. A number too large for int32_t
  // fails through `ec`, and one such as 70000 parses but falls to the range test below.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return (v >= 1 && v <= 65535) ? v : 0;
}

// A bad entry stays in the list as 0, so the ports after it keep their positions: "3456 abc 8888"
// gives 3456, 0, 8888 and one warning. Code that searches the list must therefore not look for 0.
std::vector<int32_t> ParsePorts(std::string_view text, const WarnFn& warn) {
  std::vector<int32_t> ports;
  auto report = [&warn](const std::string& entry, const char* problem, const char* used) {
    if (warn) warn(ConfigWarning{"Server", "Ports", entry, problem, used});
  };
  for (const std::string& arg : SplitArgs(text)) {
    // Entries that became 0 count towards the limit as well. The loop goes on past the limit so
    // that each surplus entry gets its own warning.
    if (ports.size() == kMaxPorts) {  // only this many listeners exist
      report(arg, "is beyond the eighth port", "no listener");
      continue;
    }
    ports.push_back(ParsePort(arg));
    if (ports.back() == 0) report(arg, "is not a port number in 1..65535", "no listener");
  }
  return ports;
}

std::vector<std::string> ReadAnnouncements(const std::string& path) {
  std::vector<std::string> lines;
  std::vector<std::string> file;
  ReadTextLines(path, file);  // nothing when missing or unreadable
  for (const std::string& line : file) {
    // The limit is checked against the lines kept, so blank lines in the file do not use up
    // places.
    if (lines.size() >= kMaxAnnouncements) break;
    std::string t = Trim(line);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  return lines;
}

void WriteAnnouncements(const std::string& path, const std::vector<std::string>& lines) {
  // A file that is there but could not be read was loaded as no lines: writing would lose it.
  std::string old;
  // A missing file passes this test and is created. `old` is needed only to prove that the file
  // can be read; its content is not used.
  if (FileExists(path) && !ReadWholeFile(path, old)) return;
  std::string text;
  for (const std::string& l : lines) {
    std::string t = Trim(l);
    // Blank entries are left out, just as ReadAnnouncements skips them. If nothing remains, the
    // file is still written, but empty.
    if (t.empty()) continue;
    // A line break would split one announcement into two.
    std::replace(t.begin(), t.end(), '\n', ' ');
    std::replace(t.begin(), t.end(), '\r', ' ');
    text += t + "\n";
  }
  WriteFileAtomic(path, text, 0644);  // errors are not reported
}

// Copies the [Report0] section of very old files into [Napigator].
void ConvertReport0(Profile& p) {
  // Values copied from here replace those already present in [Napigator] under the same key.
  const char* keys[] = {"Host", "Port", "User", "Password", "Enabled", "ReportPort"};
  for (const char* key : keys) {
    // Port and Enabled have a default and so are written even when [Report0] lacks them, as 8890
    // and 0. The other four have an empty default and are copied only if present.
    std::string_view def = std::string_view(key) == "Port" ? "8890" : std::string_view(key) == "Enabled" ? "0" : "";
    // Keys missing from [Report0] are not copied as empty values, which would override the
    // announcer's own defaults (an empty host, for one).
    if (!p.KeyExists("Report0", key) && def.empty()) continue;
    p.WriteString("Napigator", key, p.ReadString("Report0", key, def));
  }
  // LoadConfigFrom runs the conversion whenever this section exists. If it stayed, each load would
  // overwrite later changes to [Napigator].
  p.EraseSection("Report0");
  p.WriteBool("Share", "Inform", false);
}

// A reported port must be one the server listens on; anything else becomes the main port.
void CorrectReportPort(const Settings& s, AnnouncerSettings& a) {
  // The test for > 0 matters because `ports` holds 0 for each bad entry. With ports 3456 and 0, a
  // report_port of 0 would otherwise be found in the list and kept.
  bool listened = a.report_port > 0 && std::find(s.ports.begin(), s.ports.end(), a.report_port) != s.ports.end();
  // The meta port is accepted only while the meta server is switched on, so meta_server and
  // meta_port must be read before this is called.
  if (s.meta_server && a.report_port > 0 && a.report_port == s.meta_port) listened = true;
  if (!listened) a.report_port = s.MainPort();
}

// Every key SaveConfig writes, in its order (which is the order of a new file).
void VisitSavedKeys(KeyVisitor& v, Settings& s, bool geometry, bool console_state) {
  // Ports, Alias, ReportHost, ServerHandle and the console user's name are not visited here.
  // SaveConfig leaves them as the file has them, and changing one takes UpdateConfigFile or a
  // similar edit.
  if (geometry) VisitInterfaceGeometry(v, s.window);
  VisitInterfaceRest(v, s.window);
  VisitColors(v, s.colors);
  VisitServerSockets(v, s);
  v.Int("Interface", "CloseWindow", s.window.close_window);
  // Lets SaveConfig's caller leave the file's console speed and mode untouched.
  if (console_state) {
    v.Int("Console", "Speed", s.console.speed);
    v.Int("Console", "UserMode", s.console.user_mode);
  }
  VisitLog(v, s.log);
  VisitServerMain(v, s);
  VisitServers(v, s);
  VisitShare(v, s.share);
  VisitChannels(v, s.channels);
  VisitAnnouncer(v, "Napigator", s.napigator, true);
  VisitAnnouncer(v, "Dagsta", s.dagsta, false);
  VisitLevels(v, s.levels);
  VisitBlocked(v, s.blocked);
  VisitAnnouncements(v, s.announcements);
  VisitReports(v, s);
  VisitMetrics(v, s.metrics);
}

// What reading does to some values after the keys: the server lists lower-cased, the
// announcers' reported port and delay corrected.
void FinishReading(Settings& s) {
  // ApplySettingsProfile calls this after its single pass over the keys. LoadConfigFrom makes the
  // same corrections in its own steps, so a rule changed here has to be changed there too.
  s.allowed_servers = LowerCase(s.allowed_servers);
  s.restricted_list = LowerCase(s.restricted_list);
  for (AnnouncerSettings* a : {&s.napigator, &s.dagsta}) {
    CorrectReportPort(s, *a);
    if (a->delay < kMinAnnouncerDelay) a->delay = kMinAnnouncerDelay;
  }
}

}  // namespace

// For example: config: [Server] Ports="abc" is not a port number in 1..65535 (used instead: no
// listener).
std::string ConfigWarning::Text() const {
  return "config: [" + section + "] " + key + "=\"" + value + "\" " + problem + " (used instead: " + used + ")";
}

std::string ConfigPath(const std::string& program_dir) { return DirFile(program_dir, "config"); }

std::string RandomLinkPassword() {
  // Bytes from 234 up are drawn again: 234 is the largest multiple of 26 below 256, so every
  // letter stays equally likely.
  std::string out;
  // One draw of 16 bytes normally gives the eight letters; the loop repeats for the rare draw in
  // which more than eight bytes are rejected. Byte 233 gives 233 % 26 = 25, the letter z, and is
  // the last one accepted.
  while (out.size() < 8) {
    unsigned char bytes[16];
    // A failure throws instead of returning a short password. LoadConfigFrom and
    // WriteFirstRunConfig do not catch it, so it reaches their callers.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the link password");
    for (unsigned char b : bytes)
      if (b < 234 && out.size() < 8) out += static_cast<char>('a' + b % 26);
  }
  return out;
}

namespace {

// LoadConfig on the file of `program_dir`, or, without one, on `text` (read only: nothing
// else is read or written).
void LoadConfigFrom(Settings& s, const std::string* program_dir, std::string_view text, const ConfigHooks& hooks) {
  // The reader takes each member's current value as the default, so without this reset a reload
  // would keep old values for keys since removed from the file.
  s = Settings{};
  const std::string path = program_dir ? ConfigPath(*program_dir) : std::string();
  auto log = [&](std::string_view line) {
    if (hooks.log) hooks.log(line);
  };
  // The fallback dereferences program_dir, so this may run only when there is a directory.
  // LoadConfigText passes none but sets read_only, and that keeps both calls from happening.
  auto first_run = [&] {
    if (hooks.first_run)
      hooks.first_run();
    else
      WriteFirstRunConfig(*program_dir);
  };

  // 1. The file, made by the setup when there is none.
  log("mainform::loadconfig: loading config");
  if (program_dir && !FileExists(path) && !hooks.read_only) first_run();
  Profile p = program_dir ? Profile() : Profile::ParseText(text);
  // A missing file is no error here: the profile stays empty and the defaults apply. Only a file
  // that exists and still fails to load is reported.
  if (program_dir && !p.LoadFile(path) && FileExists(path)) {
    // Not replaced by the setup's file either: what is there may still be the operator's.
    const std::string line = path + " cannot be read (" + ReadFailureText(path) +
                             "): every setting takes its default, and the file is not saved over";
    log("mainform::loadconfig: " + line);
    if (hooks.unreadable) hooks.unreadable(line);
  }

  // 2. Version: very old files go through the setup again; older ones get two corrections.
  log("mainform::loadconfig: checking config version");
  // Set when a correction altered `p`, which is then saved unless read_only is set. The
  // corrections do not update Version, so their tests run again at each load until a save stamps
  // it. Repeating them changes nothing, since a corrected value no longer matches its test.
  bool changed = false;
  std::string version = p.ReadString("Server", "Version", kCurrentVersion);
  // Compared as text: "1.8.0" sorts below "1.9.9" and goes through the setup, while "2.0.1" takes
  // the corrections in the other branch.
  if (version < "1.9.9") {
    if (!hooks.read_only) {
      first_run();
      // The setup may have rewritten the file, so the profile loaded before it is out of date.
      p.LoadFile(path);
    }
  } else if (version != kCurrentVersion) {
    // Only the exact value 30000 is replaced; any other number, 45000 for instance, is left as the
    // operator set it.
    if (p.ReadInt("Server", "TimeoutRemoteSearch", 90000) == 30000) {
      p.WriteInt("Server", "TimeoutRemoteSearch", 90000);
      changed = true;
    }
    // CPUUsage5 counts as not set when it is missing or 0.
    bool no_cpu5 = !p.KeyExists("Server", "CPUUsage5") || p.ReadInt("Server", "CPUUsage5", 0) == 0;
    // The default of 3000 lies above the limit on purpose of the test: a file without CPUUsage4
    // fails it and nothing is converted.
    if (no_cpu5 && p.ReadInt("Server", "CPUUsage4", 3000) <= 2000) {
      // The new key holds ten times the old one, so 150 becomes 1500. With the old value at most
      // 2000, the result cannot exceed 20000; the 64-bit product and the clamp matter only for
      // large negative numbers.
      int64_t cpu = static_cast<int64_t>(p.ReadInt("Server", "CPUUsage4", 1000)) * 10;
      cpu = std::clamp<int64_t>(cpu, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      p.WriteInt("Server", "CPUUsage5", static_cast<int32_t>(cpu));
      changed = true;
    }
  }

  // 3. The announcer section of very old files.
  log("mainform::loadconfig: converting config if it is in old format");
  if (p.SectionExists("Report0")) {
    ConvertReport0(p);
    changed = true;
  }
  // A failed write only repeats the step next time.
  if (changed && !hooks.read_only) p.Save(path, kConfigMode);

  Reader r(p, hooks.warn);

  // 4, 5. The window's state.
  log("mainform::loadconfig: loading interface configuration");
  VisitInterfaceGeometry(r, s.window);
  VisitInterfaceRest(r, s.window);
  r.Int("Interface", "CloseWindow", s.window.close_window);
  log("mainform::loadconfig: loading colors");
  VisitColors(r, s.colors);

  // 6. Server data.
  log("mainform::loadconfig: loading server data");
  // Read directly, as the ports are not in the visitors' lists. This must come before the
  // announcers, whose reported port is checked against the list. WriteFirstRunConfig writes the
  // same default text.
  s.ports = ParsePorts(p.ReadString("Server", "Ports", "3456 8888"), hooks.warn);
  VisitLog(r, s.log);
  s.version = p.ReadString("Server", "Version", kCurrentVersion);
  s.report_host = p.ReadString("Server", "ReportHost", s.report_host);
  s.alias = Trim(p.ReadString("Server", "Alias", s.report_host));
  // The default above covers a missing Alias; this covers one that is present but blank.
  if (s.alias.empty()) s.alias = s.report_host;
  // Zero marks "not set", so a missing key and a stored 0 both lead to a drawn number below.
  s.server_handle = 0;
  r.Int("Server", "ServerHandle", s.server_handle);
  if (s.server_handle == 0) {
    uint32_t n = hooks.random ? hooks.random() : std::random_device{}();
    // The remainder is 0 to 16381, so the handle falls in 1 to 16382 and can never be the 0 that
    // means unset. It is kept in memory only; a later load of the same file draws again.
    s.server_handle = static_cast<int32_t>(n % 16382) + 1;
  }
  VisitServerSockets(r, s);
  VisitServerMain(r, s);
  ReportUnknownEncodings(p, log);
  VisitServers(r, s);
  if (Trim(s.link_password).empty()) {
    // A configuration from before the setting, or one written by hand without it: this
    // installation gets its own default now, which the next save keeps in the file. Reading
    // changes no file, so a start that fails leaves the folder as it was.
    s.link_password = RandomLinkPassword();
  }
  s.allowed_servers = LowerCase(s.allowed_servers);
  s.restricted_list = LowerCase(s.restricted_list);
  if (s.language.empty()) {
    log("mainform::loadconfig: selecting language for the first time");
    // The hook may be absent or return an empty name, so the result is tested once more before
    // falling back to English.
    if (hooks.choose_language) s.language = hooks.choose_language();
    // Without a choice the built-in table stays; no file named ".lng" is looked for.
    if (s.language.empty()) s.language = "english";
  }
  VisitChannels(r, s.channels);
  VisitLevels(r, s.levels);
  VisitShare(r, s.share);

  // 7. The share module builds its extension sets from the texts.
  log("mainform::loadconfig: checking extensions");

  // 8. The language file over the built-in English texts.
  if (s.language != "english") {
    log("mainform::loadconfig: loading custom language - " + s.language);
    if (hooks.load_language) hooks.load_language(s.language);
  }

  // 9. Announcers.
  s.napigator.report_port = s.MainPort();
  s.dagsta.report_port = s.MainPort();
  // The main port was assigned just before as the default for a missing ReportPort. Ports,
  // MetaServer and MetaPort have to be loaded by now, because CorrectReportPort compares against
  // them.
  VisitAnnouncer(r, "Napigator", s.napigator, true);
  VisitAnnouncer(r, "Dagsta", s.dagsta, false);
  for (AnnouncerSettings* a : {&s.napigator, &s.dagsta}) {
    CorrectReportPort(s, *a);
    if (a->delay < kMinAnnouncerDelay) a->delay = kMinAnnouncerDelay;
  }

  // 10. Client blocks.
  log("mainform::loadconfig: loading blocked clients");
  VisitBlocked(r, s.blocked);

  // 11. Reports and announcements.
  VisitReports(r, s);
  VisitMetrics(r, s.metrics);
  log("mainform::loadconfig: loading announcements");
  // LoadConfigText has no directory, so with it the list of lines stays as the reset settings have
  // it.
  if (program_dir) s.announcements.lines = ReadAnnouncements(DirFile(*program_dir, "announcements"));
  VisitAnnouncements(r, s.announcements);

  // 12. The console user.
  log("mainform::loadconfig: setting up console user");
  r.Str("Console", "User", s.console.user);
  r.Int("Console", "UserMode", s.console.user_mode);
  r.Int("Console", "Speed", s.console.speed);
  // Called once the console's name, mode and speed are known, and before the hook that loads its
  // lists.
  if (hooks.setup_console) hooks.setup_console();
  log("mainform::loadconfig: loading hotlist and ignored list");
  if (hooks.load_console_lists) hooks.load_console_lists();

  log("mainform::loadconfig: end;");
}

}  // namespace

void LoadConfig(Settings& s, const std::string& program_dir, const ConfigHooks& hooks) {
  LoadConfigFrom(s, &program_dir, {}, hooks);
}

void LoadConfigText(Settings& s, std::string_view text, const ConfigHooks& hooks) {
  // Works on a copy so the caller's hooks keep their own read_only value. Forcing it here is what
  // stops the setup and the saving of corrections, neither of which has a path to work on.
  ConfigHooks read_only = hooks;
  read_only.read_only = true;
  LoadConfigFrom(s, nullptr, text, read_only);
}

bool SaveConfig(const Settings& settings, const std::string& program_dir, const SaveOptions& options) {
  const std::string path = ConfigPath(program_dir);
  Profile p;
  // A file that exists but cannot be read must not be replaced by one holding only our keys.
  if (!p.LoadFile(path) && FileExists(path)) return false;
  // Writer does not alter the values, but the shared interface needs non-const members, so the
  // caller's const settings are copied.
  Settings s = settings;  // the visitors take their members by reference
  Writer w(p);
  p.WriteString("Server", "Version", kCurrentVersion);
  VisitSavedKeys(w, s, s.window.state == 0, options.console_state);
  // Written before the configuration and without a result, so a true return says nothing about the
  // announcements.
  WriteAnnouncements(DirFile(program_dir, "announcements"), s.announcements.lines);
  return p.Save(path, kConfigMode);
}

// Contains the whole saved list, geometry and console state included, whatever the window state.
// IRCStyle, LowerCase and FakeIP are missing, as they are visited only when reading.
Profile SettingsProfile(const Settings& settings) {
  Profile p;
  Settings s = settings;
  Writer w(p);
  VisitSavedKeys(w, s, true, true);
  return p;
}

void ApplySettingsProfile(Settings& s, const Profile& changes) {
  // Over the current values in their file form, so that every key is present and reading
  // gives what was there (derived defaults such as SyncBans never apply).
  Profile p = SettingsProfile(s);
  // The changes are laid over the current values, so a partial set is enough. If it turns
  // NetworkHub on without naming SyncBans, SyncBans keeps its present value because its key is
  // already in `p`.
  for (const std::string& section : changes.Sections())
    for (const auto& [key, value] : changes.SectionValues(section)) p.WriteString(section, key, value);
  const WarnFn quiet;  // a value the dialog sends that is no number keeps the current one
  Reader r(p, quiet);
  VisitSavedKeys(r, s, true, true);
  // The dialog's values need the same corrections as a file's, for example a reported port that is
  // not listened on.
  FinishReading(s);
}

// Changes single keys without going through Settings, so the rest of the profile is saved as
// loaded. `edit` gets an empty profile when there is no file yet, and is not called at all when
// the file cannot be read.
bool UpdateConfigFile(const std::string& program_dir, const std::function<void(Profile&)>& edit) {
  const std::string path = ConfigPath(program_dir);
  Profile p;
  if (!p.LoadFile(path) && FileExists(path)) return false;
  edit(p);
  return p.Save(path, kConfigMode);
}

MetricsSettings ReadMetricsSettings(const std::string& program_dir) {
  Profile p;
  // The result is not checked: with a missing or unreadable file the profile stays empty and the
  // defaults are returned. None of the corrections for older files are made here.
  p.LoadFile(ConfigPath(program_dir));
  MetricsSettings m;
  const WarnFn quiet;  // the server itself reports what it cannot read
  Reader r(p, quiet);
  VisitMetrics(r, m);
  return m;
}

bool WriteFirstRunConfig(const std::string& program_dir) {
  const std::string path = ConfigPath(program_dir);
  // An existing file skips this block, so its settings and link password are kept and only the
  // keys below are filled in.
  if (!FileExists(path)) {
    Settings defaults;
    defaults.link_password = RandomLinkPassword();
    // What loading would make of a missing ReportPort, so the new file shows a real port.
    defaults.napigator.report_port = defaults.MainPort();
    defaults.dagsta.report_port = defaults.MainPort();
    // The result is ignored. If this save fails and leaves no file, the code below goes on with an
    // empty profile, and its own save decides what is returned.
    SaveConfig(defaults, program_dir);
  }
  Profile p;
  if (!p.LoadFile(path) && FileExists(path)) return false;
  // LoadConfigFrom sends old files through here, and stamping the current version keeps the next
  // load from doing so again.
  p.WriteString("Server", "Version", kCurrentVersion);
  // Reading with a default and writing the result back keeps an existing entry and fills in a
  // missing one. These keys are written here because SaveConfig does not cover them.
  p.WriteString("Server", "Ports", p.ReadString("Server", "Ports", "3456 8888"));
  p.WriteString("Server", "ReportHost", p.ReadString("Server", "ReportHost", "localhost"));
  p.WriteString("Console", "User", p.ReadString("Console", "User", "Admin"));
  return p.Save(path, kConfigMode);
}

}  // namespace velkor
