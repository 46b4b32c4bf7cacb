// The Server owns everything that is process-wide in a running server: settings, message
// table, logs, connections, lists and counters, and the dispatch context of the command
// being handled. All of it belongs to the worker thread once the loop runs; the window
// thread touches it only inside the worker's Synchronize steps. Several servers can live in
// one process (tests link them over loopback).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/frontend.h"
#include "core/log.h"
#include "core/window_queue.h"
#include "net/cmd_lists.h"
#include "net/commands.h"
#include "net/dispatch.h"
#include "net/net_state.h"
#include "net/side_services.h"
#include "share/search.h"
#include "share/share_state.h"
#include "admin/bans.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/user_state.h"

namespace velkor {

class TLocalUser;
struct TOnlineUser;

// Counters of users and connections.
struct UserCounters {
  uint32_t local_users = 0, total_users = 0;
  uint32_t peak_local_users = 0, peak_total_users = 0;
  uint32_t winmx_users = 0;
  uint32_t logins_this_minute = 0;
  uint64_t connections_since_start = 0;
};

// Timestamps of the worker's periodic tasks (ticks).
struct TaskTimes {
  uint32_t stats = 0, minute = 0, half_minute = 0, three_minutes = 0, window_timer = 0;
  uint32_t announcements = 0;
};

class Server {
 public:
  // `programDir` is the folder of every data file (created when missing).
  Server(std::string programDir, Clock& clock, Frontend& frontend);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // --- life cycle (the worker's steps, in order) ---
  // What creating the main window loads: logs, data files, message table, configuration.
  void CreateWindowState();
  // The worker's creation: debug.log, serverstats, blocked files, ips, blocked directories.
  void CreateThread();
  // The worker's Execute up to its loop: time, first sync, sockets, index, announcers.
  void ExecuteStart();
  // One iteration of the worker loop. Nothing when the server is not running.
  void LoopIteration();
  // The worker's Execute after its loop: tell the links, ShutDown, close the window.
  void ExecuteFinish();
  // ExecuteStart, the loop while running, ExecuteFinish (the worker thread's body).
  void Execute();
  // Clears ServerRunning: the loop ends after the current iteration. Any thread.
  void RequestStop() { ServerRunning.store(false); }
  bool Running() const { return ServerRunning.load(); }

  // --- worker services ---
  // The cooperative pause of every long loop.
  void Yield();
  // Refreshes NowTick and NowUnix from the clock.
  void RefreshTime();
  // The save step: every data file.
  void SaveAll();
  // What the window saves when it closes, after the worker has ended: the configuration,
  // with the console user's speed and modes.
  void SaveConfiguration();
  void SyncLog();
  void SyncData();
  void SyncClose();

  // Message table lookups.
  std::string Msg(int id) const { return messages.Msg(id); }
  // Bytes of memory the process has allocated (sampled at most once per loop pass).
  uint64_t MemoryInUse();
  // Posts a window request, or a protocol code run as the console user's command, for the
  // worker (window side; any thread).
  void PostToWorker(WindowRequest request, std::string text = {});
  void PostToWorker(int code, std::string text = {});
  // Runs a command as the console user's (the window's commands).
  void DispatchConsoleCommand(int code, const std::string& payload);

  Clock& clock() { return clock_; }
  Frontend& frontend() { return frontend_; }

  // --- process-wide state ---
  std::string ProgramDir;  // ends with '/'
  std::atomic<bool> ServerRunning{false};
  uint32_t NowTick = 0;
  uint32_t NowUnix = 0;
  uint32_t StartTick = 0;
  uint32_t StartTime = 0;
  int32_t PositionMarker = 0;
  uint16_t YieldCounter = 0;
  // Nickname of whoever stopped the server (sent to the linked servers).
  std::string StoppedBy;
  bool RestartRequested = false;

  Settings settings;
  Messages messages;
  Logs logs;

  WindowQueue ToWindowQueue;
  WindowQueue FromWindowQueue;

  // The keyword index, blocked patterns and directories, extension sets. Declared before
  // the connections: their share lists refer to the index until they are destroyed.
  ShareState sharing;
  SearchState searching;  // the search being run and its reusable buffers

  // Connections: the arena owns every connection object ever made; LocalUsers holds the
  // live ones in accept order (the console user first), ConnectionPool the spare ones.
  std::vector<std::unique_ptr<TLocalUser>> connection_arena;
  std::vector<TLocalUser*> LocalUsers;
  std::vector<TLocalUser*> ConnectionPool;
  TLocalUser* ConsoleUser = nullptr;

  NetState net;
  HostResolver report_host_resolver;
  HostNameCache link_host_names;
  TOnlineUsers OnlineUsers;
  TRegUserDataBase RegisteredUsers;
  TBanList BanList;
  UsersState userstate;
  UserCounters users;
  ShareTotals shares;  // files and bytes shared here and in the network, with their peaks
  TaskTimes tasks;
  TNapCmdExPool cmd_ex_pool;

  // The command rows of every subsystem, gathered when the server is made.
  CommandTable commands;
  // Handlers that replace the row of a code, without its guards (extensions and tests).
  std::unordered_map<uint32_t, std::function<void(Server&)>> handler_overrides;

  // The dispatch context of the command being handled.
  DispatchContext current;

 private:
  void ReceiveAll();
  void HalfMinuteTask();
  void ThreeMinuteTask();
  void MinuteTask();
  void WriteStatistics();
  void SendAnnouncement();
  void HandleWindowRecord(const TNapDoubleCmd& r);
  void ShutDown();

  std::mt19937 random_;
  uint64_t memory_sample_ = 0;
  uint32_t memory_sample_tick_ = 0;
  bool memory_sampled_ = false;
  Clock& clock_;
  Frontend& frontend_;
};

}  // namespace velkor
