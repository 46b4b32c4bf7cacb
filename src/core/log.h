// The server's diagnostic output: the daily server log (also shown in the window's log
// pane), "debug.log" (errors, exception reports, shutdown steps), "startup.log" (every step
// of process start-up) and the per-minute statistics file "serverstats".
// Used on the worker thread, and by the window thread before the worker starts or inside
// Synchronize steps; "startup.log" is opened and closed for every line so both may write.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velkor {

class Server;

class Logs {
 public:
  explicit Logs(Server& server) : server_(server) {}
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // A time-stamped line for the window and the day's server log file.
  void LogLine(uint32_t colour, std::string_view text, bool fileOnly = false);
  // A line of "debug.log" (also shown in the window unless fileOnly).
  void LogError(std::string_view text, bool fileOnly = false);
  // A line of "startup.log".
  void LogStartup(std::string_view text);
  // A line of the start, written before the server runs (LogLine shows lines in the window
  // only while it runs): the day's server log and the window, as LogLine will once it runs.
  void LogStartLine(uint32_t colour, std::string_view text);

  // Whether ResetDebugLog keeps the previous run's "debug.log" as "debug.log.1" (replacing
  // an older one) instead of emptying it: the daemon's, so that the steps of a run that
  // ended badly survive the restart that follows it.
  void KeepPreviousDebugLog(bool keep) { keep_previous_debug_ = keep; }

  // The day's server log, opened at start (creating it when missing). Once it holds
  // DailyFileLimitMB, further lines are counted, not written; closing it (a new day, the
  // shutdown) writes one line with their number.
  void OpenServerLog();
  void CloseServerLog();
  // "debug.log" recreated empty, and opened when writing to files is on.
  void ResetDebugLog();
  void CloseDebugLog();
  // The window's "reset log file" command: both logs emptied and reopened.
  void ResetLogs();
  // "startup.log" recreated empty (process start).
  void ResetStartupLog();
  // Appends one statistics line to "serverstats".
  void WriteStatsLine(const std::string& line);

  static std::string DateStamp(uint32_t unix);  // yyyymmdd, local time
  static std::string TimeText(uint32_t unix);   // hh:mm:ss, local time

 private:
  std::string Path(std::string_view name) const;
  // One line on standard error for the first failure of a log writer in this run.
  void WarnOnce(const char* what);
  bool OpenServerLogFor(const std::string& date, bool truncate);
  void WriteLine(uint32_t colour, std::string_view text, bool toWindow);
  // Writes a server log line to the file unless the day's limit is reached.
  void WriteServerLogLine(const std::string& line);
  // The line that says how many lines the day's limit kept out of the open file.
  void WriteLeftOutSummary();

  Server& server_;
  std::FILE* server_log_ = nullptr;
  std::string server_log_date_;
  uint64_t server_log_bytes_ = 0;    // size of the open server log
  uint64_t server_log_left_out_ = 0;  // lines the limit kept out of it
  // The lines of one second share their time stamp, and the day's file is looked for (in
  // case it was moved away while open) once a second: a storm of logins writes thousands
  // of lines a second, and each look is a system call.
  bool stamp_valid_ = false;
  uint32_t stamp_unix_ = 0;
  std::string stamp_time_;
  std::string stamp_date_;
  bool file_seen_ = false;
  std::FILE* debug_log_ = nullptr;
  std::atomic<bool> warned_{false};
  bool keep_previous_debug_ = false;
};

}  // namespace velkor
