// Every setting of the server, as held in memory: one member per key of the configuration
// file `config`, grouped per section, each with its default. LoadConfig fills it, SaveConfig
// writes it back (config/config_file.h); the server variables of command 810 are a view of
// the same members, which is why members that back a variable carry the variable's name.
//
// Units are the stored ones: milliseconds for time-outs and periods, seconds where noted,
// bytes for sizes (`share.min_share_size` included, although the file holds it in MiB).
//
// The struct is owned by the Server and, once the worker runs, belongs to the worker thread;
// the window reads or changes it only inside the worker's synchronous steps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enums.h"

namespace velkor {

// `allow_link`: which servers may link.
enum : int32_t {
  kAllowLinkAll = 0,
  kAllowLinkList = 1,
  kAllowLinkNone = 2,
  kAllowLinkCustom = 3,
};

// Only this many listening ports exist.
inline constexpr size_t kMaxPorts = 8;
// Lines of the file `announcements` that are used.
inline constexpr size_t kMaxAnnouncements = 64;
// Client-text prefixes refused at login ([Blocked] CustomClient0..31).
inline constexpr size_t kCustomClients = 32;
// Client kinds 0..25 (core/enums.h), each with a block flag.
inline constexpr size_t kClientKinds = 26;
// MP3 bitrates a share may have, in the order of their [Share] keys; `ShareUnknown` follows.
inline constexpr std::array<int, 15> kShareBitrates{320, 256, 224, 192, 160, 128, 112, 96,
                                                    80,  64,  56,  48,  40,  32,  24};

// [Server] Encoding: how clients code their text on the wire. Inside the server, in its
// files and logs and between linked servers, text is UTF-8 whatever this says.
enum class WireEncoding : uint8_t {
  kUtf8,   // "utf-8": nothing is converted
  kCp932,  // "cp932": the Japanese Windows code page, converted at the connection's edge
  kAuto,   // "auto": each connection decided by its first payload beyond ASCII
};

// The setting's name in the file ("utf-8", "cp932", "auto").
const char* WireEncodingName(WireEncoding e);
// The setting named (case-insensitive; "utf8" and "windows-31j" too), or nothing.
std::optional<WireEncoding> ParseWireEncoding(std::string_view name);

// [Log]: what the server log records.
struct LogSettings {
  bool save_to_file = true;
  bool log_console_data = true;
  bool log_commands = false;
  bool napigator = true;
  bool dagsta = true;
  bool login = true;
  bool search = false;
  bool browse = true;
  bool transfers = true;
  bool server_commands = false;
  bool write_stats = false;
  bool clear_server_stats = false;
  bool clear_client_stats = false;
  // Each day's server log file stops growing at this many MiB (a command trace under hostile
  // traffic writes megabytes a minute); later lines that day are only counted. 0 = no limit.
  int32_t daily_file_limit_mb = 256;
};

// [Interface]: the main window's state, kept here for the window and written back as it is.
struct InterfaceSettings {
  bool show_toolbar = true;
  bool hide_status2 = false;
  bool hide_status3 = false;
  bool hide_status4 = false;
  bool hide_status5 = false;
  bool hide_register_btn = true;
  bool show_tray = true;
  // The window's designed position and size, and the console pane's designed height.
  int32_t left = 100;
  int32_t top = 100;
  int32_t width = 800;
  int32_t height = 600;
  int32_t state = 0;  // 0 normal, 1 minimised, 2 maximised
  int32_t splitter = 150;
  int32_t close_window = 0;  // 0 ask, 1 shut down, 2 minimise to the tray
  bool switch_chat = true;
  bool cb_users_modes = true;
  bool cb_users_users = true;
  bool cb_users_leeched = true;
  bool cb_users_muzzled = false;
  bool cb_users_local = true;
  bool cb_users_remote = true;
  std::string users_filter = "*";
  std::string reg_filter = "*";
  std::string users_reason = "理由なし";
  std::string reg_reason = "理由なし";
  std::string ch_reason = "理由なし";
  std::string ban_reason = "理由なし";
  int32_t sort_users = 0;
  int32_t sort_registered = 0;
  int32_t sort_servers = 0;
  int32_t sort_channels = 0;
  int32_t sort_bans = 0;
  int32_t sort_lists = 0;
  int32_t sort_hotlist = 0;
  bool refresh_servers = false;
  bool is_away = false;
  bool away_popup = false;
  std::string away_message = "(自動応答)ただいま近くにおりません。IMありがとう";
  // Hidden columns 1..16 of the user list (keys UsersListHideLevel .. UsersListHideServer).
  std::array<bool, 16> users_list_hide{false, false, true, true, false, false, false, true,
                                       true,  true,  true, true, true,  true,  true,  false};
  // The column widths of the list pages (users, registered, servers, channels, bans, the
  // shared list, hotlist; keys ColumnsUsers .. ColumnsHotlist), in pixels joined by ",";
  // empty: the page's own widths.
  std::array<std::string, 7> column_widths;
};

// [Colors]: colour values, red in the low byte. Named as their keys.
struct ColorSettings {
  int32_t clBackground = 16777215;
  int32_t clText = 0;
  int32_t clError = 255;
  int32_t clWallop = 10510336;
  int32_t clAnnounce = 10485856;
  int32_t clWhowas = 6291552;
  int32_t clPong = 6291552;
  int32_t clOffline = 6303744;
  int32_t clOnline = 10510336;
  int32_t clDebugData = 96;
  int32_t clNapigator = 24576;
  int32_t clDagsta = 32768;
  int32_t clSearch = 10485920;
  int32_t clBrowse = 14680288;
  int32_t clTransfer = 6291552;
  int32_t clTopic = 11534432;
  int32_t clChannelMessage = 0;
  int32_t clChannelMyMessage = 4210752;
  int32_t clChannelEmote = 6316032;
  int32_t clChannelMyEmote = 8421376;
  int32_t clChannelJoin = 10510336;
  int32_t clChannelPart = 6303744;
  int32_t clChatMessage = 10485760;
  int32_t clChatMyMessage = 0;
};

// [Channels].
struct ChannelSettings {
  bool allow_create_channels = true;
  int32_t max_channels = 5;
  int32_t max_channels_total = 100;
  bool block_cqex_chat = true;
  bool old_op_say = false;
  int32_t max_private_message = 1024;
  int32_t max_chat_message = 256;
  bool show_operators = true;
  bool irc_style = false;   // read at start only; not written by SaveConfig
  bool lower_case = false;  // read at start only; not written by SaveConfig
  bool prevent_shouting = false;
  bool chat_flash = false;
  bool chat_minimize = false;
  bool wallop_as_message = false;
  bool chat_sound = false;
  int32_t flood_repeat = 10;
  int32_t flood_same = 3;
  bool flood_warning = true;
  bool flood_enable = true;
};

// [Share]. The extension lists are the raw texts; the share module turns them into sets.
struct ShareSettings {
  bool share_error_inform = false;
  bool allow_share = true;
  int32_t max_share = 10000;
  int32_t min_filename = 8;
  int32_t max_index = 48;
  int32_t min_duration = 10;
  int64_t max_share_total = 0;
  int32_t max_share_audio = 10000;
  int32_t max_share_video = 10000;
  int32_t max_share_image = 10000;
  int32_t max_share_app = 10000;
  int32_t max_share_cd = 10000;
  int32_t max_share_text = 10000;
  int32_t max_share_mp3 = 10000;
  int64_t min_filesize_audio = 10240;
  int64_t max_filesize_audio = 1073741824;
  int64_t min_filesize_video = 1048576;
  int64_t max_filesize_video = 10737418240;
  int64_t min_filesize_image = 10240;
  int64_t max_filesize_image = 10485760;
  int64_t min_filesize_app = 10240;
  int64_t max_filesize_app = 10737418240;
  int64_t min_filesize_cd = 10485760;
  int64_t max_filesize_cd = 10737418240;
  int64_t min_filesize_text = 1;
  int64_t max_filesize_text = 1073741824;
  int64_t min_filesize_mp3 = 1048576;
  int64_t max_filesize_mp3 = 10737418240;
  bool share_nomodem = false;
  bool check_dup = true;
  std::string mp3_extensions = "mp2 mp3 mpga ogg vqf wma";
  std::string audio_extensions = "wav mid midi voc mod ra ram rmp rm";
  std::string video_extensions = "mpeg mpg mpe avi asf mov fli flc lsf wm wmv qt viv vivo movie divx";
  std::string text_extensions = "txt pdf doc wri mcw rtf wps ps xls xlw";
  std::string image_extensions = "gif png jpg jpe jpeg psd tga bmp fla swf tif tiff pcx";
  std::string app_extensions = "exe zip rar ace rpm gz tgz tar hqx sit msi";
  std::string cd_extensions = "iso bin cif nrg ccd cue img sub cdi cda rip udf";
  // Accepted MP3 bitrates, in the order of kShareBitrates (keys Share320 .. Share24).
  std::array<bool, kShareBitrates.size()> share_bitrates{true, true, true, true, true, true, true, true,
                                                         true, true, true, true, true, true, true};
  bool share_unknown = true;
  int32_t min_share = 0;
  int32_t min_share_delay = 300000;  // ms
  bool min_share_ban = true;
  bool min_share_banip = true;
  int32_t min_share_bantime = 600;  // s
  int64_t min_share_size = 0;       // bytes (the file holds MiB)
  bool min_share_fullonly = true;
  bool min_share_only10 = true;
  bool min_share_kickchat = false;

  // Whether a share of this bitrate (kbit/s) is accepted; bitrates not in the table count as
  // unknown.
  bool BitrateAccepted(int kbps) const;
};

// [Napigator] and [Dagsta]: one directory announcer.
struct AnnouncerSettings {
  AnnouncerSettings(std::string default_host, std::string default_port)
      : host(std::move(default_host)), port(std::move(default_port)) {}

  std::string host;
  std::string port;  // text, as the file holds it
  std::string user;
  std::string password;
  bool enabled = false;
  int32_t report_port = 0;  // after loading always a port the server listens on (or 0)
  std::string report_ip;
  bool auto_disconnect = false;
  int32_t delay = 60000;  // ms, at least 60000
  bool fake_ip = false;   // [Napigator] only; read, never written by SaveConfig
};

// [Blocked]: client kinds refused at login and the answer they get.
struct BlockedSettings {
  // One flag per client kind 0..25; kind 2 is WinMX (`winmx_block`), kind 23 a WinMX client
  // posing as another (`winmx_detect`).
  std::array<bool, kClientKinds> clients{};
  std::string custom_message = "サーバーの限界に達しました : $users$人のユーザーがオンライン";
  int32_t use_custom_message = 0;  // 0 silent drop, 1 custom text, 2 message CLIENTBLOCK
  bool limit_mx = false;
  int32_t quota_mx = 70;       // percent of max_users
  int32_t mx_ban_time = 86400;  // s
  std::array<std::string, kCustomClients> custom_clients{};

  BlockedSettings() {
    clients[21] = true;  // Floodster
    clients[24] = true;  // MLDonkey
  }
  bool& winmx_block() { return clients[2]; }
  bool winmx_block() const { return clients[2]; }
  bool& winmx_detect() { return clients[23]; }
  bool winmx_detect() const { return clients[23]; }
};

// [OldReport] and [NewReport]: the two statistics reports.
struct ReportSettings {
  explicit ReportSettings(int32_t default_port) : port(default_port) {}

  bool enabled = false;
  int32_t port = 0;
  bool hide_hub = true;  // [NewReport] only
};

// [Metrics]: the HTTP listener for monitoring (GET /metrics, GET /status), off by default
// and bound to this machine only unless told otherwise.
struct MetricsSettings {
  bool enabled = false;
  int32_t port = 9869;
  std::string address = "127.0.0.1";
};

// [Announcements] and the file `announcements`.
struct AnnouncementSettings {
  bool enabled = false;
  std::string user = "AnnouncementsBot";
  int32_t timer = 60;  // s
  // The trimmed lines, at most kMaxAnnouncements: the file's non-empty lines, or the slots
  // the settings dialog filled (it may leave empty slots between lines, which are skipped).
  std::vector<std::string> lines;
};

// [Console]: the operator's pseudo-user.
struct ConsoleSettings {
  std::string user = "Admin";
  int32_t user_mode = 0;
  int32_t speed = 0;
};

struct Settings {
  // ---- [Server] ----
  std::string version = "2.3.0";
  // Listening ports in file order, at most kMaxPorts; 0 where an entry is not a port.
  std::vector<int32_t> ports{3456, 8888};
  std::string report_host = "localhost";
  std::string alias = "localhost";  // trimmed; ReportHost when empty
  int32_t server_handle = 0;         // 1..16382 once loaded (0 in the file means random)
  std::string sockets_interface = "0.0.0.0";
  bool user_sockets_default = true;
  int32_t user_sockets_send = 8192;
  int32_t user_sockets_recv = 8192;
  // With user_sockets_default on, the kernel grows a client socket's send buffer as it
  // likes (megabytes for a peer that stops reading); this bounds it. 0 = no bound.
  int32_t user_sockets_send_max = 65536;
  bool server_sockets_default = false;
  int32_t server_sockets_send = 32768;
  int32_t server_sockets_recv = 32768;
  int32_t max_cpu_usage = 10000;
  bool max_cpu_disable = false;
  int32_t timeout_login = 60000;  // ms
  bool registered_only = false;
  bool allow_register = false;
  int32_t allow_link = kAllowLinkList;
  bool autolink_only1 = false;
  std::string registered_user;  // owner nick of linked servers
  // The password both sides of a new server-list entry start with: 8 lower-case letters,
  // drawn at random for each installation when its configuration is first written.
  std::string link_password;
  std::string allowed_servers;  // lower-cased
  bool restrict_outgoing_connections = false;
  std::string restricted_list;  // lower-cased
  std::string language;         // language file name without ".lng"; "english" once loaded
  int32_t max_users = 500;
  int32_t max_users_per_minute = 100;
  int32_t stats_delay = 60000;  // ms
  int32_t max_hotlist = 32;
  int32_t max_ignorelist = 32;
  int32_t max_clones = 1;
  int32_t memory_limit = 0;  // bytes; 0 = none
  bool reconnect_delay = true;
  int32_t max_searches_pm = 5;
  bool drop_search_requests = true;
  bool drop_search_results = true;
  bool drop_browse_requests = true;
  bool drop_browse_results = true;
  int32_t timeout_remote_search = 90000;  // ms
  int32_t def_search_results = 100;
  int32_t max_search_results = 200;
  int32_t max_remote_search_results = 100;
  bool disable_remote_search = false;
  int32_t max_browse_results = 0;
  int32_t max_remote_browse_results = 500;
  bool network_hub = false;
  bool hub_syncreg = false;
  bool hub_syncban = false;  // defaults to network_hub
  bool meta_server = false;
  int32_t meta_port = 8875;
  bool wallop_server_bans = false;
  bool redirect_cqex = true;
  std::string ban_mail;
  std::string redirect_url;
  int32_t max_bandwidth_up = 0;
  int32_t max_bandwidth_down = 0;
  bool limit_servers_bandwidth = false;
  bool friend_sound = false;
  bool hotlist_sound = false;
  // A client whose queued output passes this many bytes, or that takes nothing for
  // send_timeout ms while output waits, is not reading and is dropped.
  int32_t max_send_queue = 4 * 1024 * 1024;
  int32_t send_timeout = 120000;
  // Channel output (lines, joins, topics: the packets framed once for many members) that a
  // connection only receives waits up to this many ms (at most 100; 0: none) so that it goes
  // out in one write with the lines after it. Replies to the connection's own commands, and
  // anything else queued behind such output, go out at once and take it along.
  int32_t channel_output_delay = 20;
  // Connections one address may hold that have not logged in; more are closed at accept.
  // 0 = no limit.
  int32_t max_pending_per_address = 32;
  // Encoding; AutoDefault is what an `auto` connection's replies use until its first payload
  // beyond ASCII decides it (kUtf8 or kCp932, never kAuto).
  WireEncoding encoding = WireEncoding::kUtf8;
  WireEncoding auto_default = WireEncoding::kUtf8;

  // ---- [Servers] ----
  bool accept_remote_user_registrations = false;

  LogSettings log;
  InterfaceSettings window;
  ColorSettings colors;
  ChannelSettings channels;
  LevelNames levels;
  ShareSettings share;
  // The list services' host names are ours to choose. Both are names under ".invalid",
  // which is reserved never to resolve: a service switched on without its host set reaches
  // nobody (it logs that the name does not resolve) until the operator names the service
  // that holds the account.
  AnnouncerSettings napigator{"napigator.invalid", "8890"};
  AnnouncerSettings dagsta{"dagsta.invalid", "8000"};
  BlockedSettings blocked;
  ReportSettings old_report{8889};
  ReportSettings new_report{1228};
  MetricsSettings metrics;
  AnnouncementSettings announcements;
  ConsoleSettings console;

  // The first listening port that is a port (the server's main port); 0 when there is none.
  int32_t MainPort() const;
};

}  // namespace velkor
