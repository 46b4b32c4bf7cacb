// The records that travel between the worker and the window. The window posts requests
// (the kind of a FromWindowQueue record); any kind that is not a request below is a
// protocol code, run as a command of the console user. The worker posts window records
// (the kind of a ToWindowQueue record) for SyncLog to hand to the frontend.
#pragma once

#include <cstdint>

namespace velkor {

enum class WindowRequest : int32_t {
  kConsoleMessage = 205,           // "<nick> <message>": the console user's private message
  kSaveAll = 20001,                // save every data file
  kRefreshRegistered = 20002,      // refill the registered users list
  kRebuildExtensions = 20003,      // rebuild the file-type extension sets
  kRefreshUsers = 20004,           // refill the online users list
  kSetNapigatorPassword = 20005,   // text: the password
  kRefreshServers = 20006,         // refill the servers list
  kRefreshChannels = 20007,        // refill the channels list
  kRefreshBans = 20008,            // refill the bans list
  kRefreshHotlist = 20009,         // refill the hotlist
  kShowChannelAttributes = 20012,  // text: channel name
  kReloadChannelMotd = 20013,      // text: channel name
  kStaffNotice = 20014,            // text: a notice for the staff of this server
  kRefreshUserLists = 20015,       // refill the friends, ignored and blocks lists
  kAddServer = 20016,              // text: host[:port]
  kShowServerAttributes = 20017,   // text: host
  kApplyServerAttributes = 20018,  // text: host
  kResetLogs = 20019,              // close and re-create the day's log and the debug log
  kSetServerCompression = 20020,   // text: "host level"
  kSetServerRelinkDelay = 20021,   // text: "host ms"
  kReloadMotd = 20022,             // reload "motd"
  kShowModeDialog = 20023,         // open the notification mode dialog
  kExportSharedList = 20024,       // write "shared.dat"
  kSetDagstaPassword = 20025,      // text: the password
  kShowLanguages = 20026,          // open the language chooser with the program directory's files
  kSetLanguage = 20027,            // text: the chosen language name; reload the texts
  kSetLogSwitches = 20028,         // text: EncodeLogSwitches (frontend.h)
  // The settings dialog's requests (frontend.h has their payloads).
  kShowSettings = 20029,           // text: a serial; the worker hands back a SettingsSnapshot
  kApplySettings = 20030,          // text: EncodeSettingsChange
  kSaveMotd = 20031,               // text: the new "motd"; written, then loaded as the message of the day
  kDisconnectAnnouncer = 20032,    // text: "napigator" or "dagsta"
  // The channel attributes dialog's message of the day (EncodeChannelMotd, window_console.h):
  // the worker writes the channel's file and loads it in one step, so a save queued before it
  // cannot write the old text over the new file.
  kSaveChannelMotd = 20033,
  kConsoleReplyFailed = 20034,     // the window could not show a console command; logged
};

// The code of the console command the worker hands the window after it has run a private
// message of the console user (WindowRequest::kConsoleMessage): the window records it.
inline constexpr int kConsoleMessageSent = -205;

// The list refreshes the server posts to itself when the window comes up.
inline constexpr WindowRequest kInitialRefreshes[] = {
    WindowRequest::kRefreshRegistered, WindowRequest::kRefreshUsers,    WindowRequest::kRefreshServers,
    WindowRequest::kRefreshChannels,   WindowRequest::kRefreshBans,     WindowRequest::kRefreshHotlist,
    WindowRequest::kRefreshUserLists,
};

enum class WindowRecord : int32_t {
  kLogLine = 1,         // id: colour, text2: the line
  kRestart = 3,         // restart the server
  kConsoleCommand = 4,  // id: code, text1: payload of a command addressed to the console user
  kPlaySound = 5,       // text1: path of a sound file to play without waiting
};

}  // namespace velkor
