// The Server owns everything that is process-wide in a running server: settings, message
// table, logs, connections, lists and counters, and the dispatch context of the command
// being handled. All of it belongs to the worker thread once the loop runs; the window
// thread touches it only inside the worker's Synchronize steps. Several servers can live in
// one process (tests link them over loopback).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/frontend.h"
#include "core/log.h"
#include "core/window_queue.h"
#include "core/cmd_lists.h"
#include "core/files.h"
#include "net/commands.h"
#include "net/dispatch.h"
#include "net/exposition.h"
#include "net/net_state.h"
#include "net/totals.h"

namespace velkor {

// The subsystems above net, held through their front doors' state structs.
struct UsersState;
struct ShareState;
struct ChatState;
struct AdminState;
struct LinksState;
struct AnnounceState;

// Timestamps of the worker's periodic tasks (ticks).
struct TaskTimes {
  uint32_t stats = 0, minute = 0, half_minute = 0, three_minutes = 0, window_timer = 0;
  uint32_t announcements = 0;
};

// What the worker counts of its own loop and of the save step, for the monitoring.
struct LoopCounters {
  uint64_t passes = 0;
  // The time of a pass without its waits for readiness: the work, and the throttle's
  // sleeps (counted apart as well).
  Histogram pass_seconds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1};
  uint64_t yield_sleeps = 0;
  uint64_t yield_sleep_ms = 0;
  // The save step (every data file), timed whole.
  Histogram save_seconds{0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 10};
  // Saves of a data file that did not write it, by the file's name.
  std::map<std::string, uint64_t> save_failures;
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
  // Removes the temporary files that a crash during a save left in the program directory
  // (core/files.h), with one line of the start's log naming them. Only for a program that
  // holds the folder's lock, after CreateWindowState and before the worker starts.
  void RemoveStrayTemporaries();
  // What a loader of the data file `name` (of the program directory) made of it
  // (core/files.h LoadDataFile): a file set aside gets a line in the log naming it and what
  // was wrong; one that could not be set aside is also left out of every save of this run.
  void NoteDataFileLoad(const std::string& name, const DataFileLoad& load);
  // Whether the data file `name` is left out of the saves (NoteDataFileLoad).
  bool DataFileHeld(const std::string& name) const { return held_files_.count(name) != 0; }
  // The worker's creation: debug.log, serverstats, blocked files, ips, blocked directories.
  void CreateThread();
  // The worker's Execute up to its loop: time, first sync, sockets, index, announcers.
  void ExecuteStart();
  // One iteration of the worker loop. Nothing when the server is not running.
  void LoopIteration();
  // The worker's Execute after its loop: tell the links, ShutDown, close the window.
  void ExecuteFinish();
  // ExecuteStart, the loop while running, ExecuteFinish (the worker thread's body).
  // `accept_start`, when given, is asked after ExecuteStart: false ends the run there, before
  // the loop and without ExecuteFinish, so that nothing is saved (the daemon's refusal to run
  // without a client port). False when the run ended that way.
  bool Execute(const std::function<bool()>& accept_start = {});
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
  // Blocks the allocator holds for the process (the statistics of 10115).
  uint64_t MemoryBlocks();
  // Posts a window request, or a protocol code run as the console user's command, for the
  // worker (window side; any thread).
  void PostToWorker(WindowRequest request, std::string text = {});
  void PostToWorker(int code, std::string text = {});
  // Runs a command as the console user's (the window's commands).
  void DispatchConsoleCommand(int code, const std::string& payload);

  Clock& clock() { return clock_; }
  Frontend& frontend() { return frontend_; }

  // --- process-wide state ---
  // Any thread.
  std::atomic<bool> ServerRunning{false};
  WindowQueue ToWindowQueue;
  WindowQueue FromWindowQueue;

  // Worker thread (and the window inside Synchronize steps).
  std::string ProgramDir;  // ends with '/'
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
  NetState net;
  NetworkTotals totals;  // users, files and bytes here and in the network, with their peaks
  TaskTimes tasks;
  LoopCounters loop;

  // One state per subsystem, each defined by its folder's front door.
  std::unique_ptr<UsersState> users;
  std::unique_ptr<ShareState> share;
  std::unique_ptr<ChatState> chat;
  std::unique_ptr<AdminState> admin;
  std::unique_ptr<LinksState> links;
  std::unique_ptr<AnnounceState> announce;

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
  // A line of the start's log for a language or message file that is there but could not
  // be read (`read` false).
  void LogUnreadableTextFile(const std::string& name, bool read);
  void ShutDown();
  // Waits for readiness up to `ms`, keeping the time it waited out of the pass's time.
  void WaitReady(int ms);
  // Saves one data file; a failure (false or an exception) is counted and logged (to
  // debug.log only while shutting down).
  bool SaveDataFile(const char* name, bool (*save)(Server&), bool shuttingDown);

  std::mt19937 random_;
  std::set<std::string> held_files_;
  uint64_t memory_sample_ = 0;
  uint32_t memory_sample_tick_ = 0;
  uint64_t waited_micros_ = 0;  // in readiness waits during the current pass
  bool memory_sampled_ = false;
  Clock& clock_;
  Frontend& frontend_;
};

}  // namespace velkor
