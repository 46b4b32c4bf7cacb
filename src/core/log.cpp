/*
 * Writes time-stamped lines to a server log file that changes with the local date, and plain lines
 * to a debug, a startup and a statistics file. LogLine and LogStartLine meet in WriteLine, which
 * stamps the text, posts it to the window queue if asked and, when saving is on, hands it to
 * WriteServerLogLine, where the day's limit is applied. LogError also goes through LogLine unless
 * the text is for the file only. WriteLine reaches a file only after OpenServerLog or ResetLogs
 * has opened one.
 */
#include "core/log.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "server/server.h"

namespace velkor {

namespace {

std::tm LocalTime(uint32_t unix) {
  std::time_t t = unix;
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

// Closing may still write the left-out summary, which reads the server's clock and settings, so
// both must outlive this object.
Logs::~Logs() {
  CloseServerLog();
  CloseDebugLog();
}

std::string Logs::Path(std::string_view name) const { return server_.ProgramDir + std::string(name); }

std::string Logs::DateStamp(uint32_t unix) {
  std::tm tm = LocalTime(unix);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

std::string Logs::TimeText(uint32_t unix) {
  std::tm tm = LocalTime(unix);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The old file is closed first, so its summary lands there before the counters start over for the
// new one. When opening fails, server_log_ stays null and the date keeps its old value.
bool Logs::OpenServerLogFor(const std::string& date, bool truncate) {
  CloseServerLog();
  std::string name = "server-" + date + ".log";
  server_log_ = std::fopen(Path(name).c_str(), truncate ? "wb" : "ab");
  if (!server_log_) return false;
  server_log_date_ = date;
  // An earlier run of the same day counts towards the day's limit.
  long size = std::fseek(server_log_, 0, SEEK_END) == 0 ? std::ftell(server_log_) : 0;
  server_log_bytes_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  server_log_left_out_ = 0;
  return true;
}

void Logs::WriteServerLogLine(const std::string& line) {
  // The limit counts units of 2^20 bytes, and zero or less turns it off. With a limit of 1 and
  // 1048570 bytes in the file, a line of 6 bytes still fits exactly, while one of 7 is counted
  // instead.
  const int64_t limit_mb = server_.settings.log.daily_file_limit_mb;
  // Once a line did not fit, no shorter one slips in after it: the file holds the day's
  // lines up to a point, and the count says how many came after.
  if (limit_mb > 0 &&
      (server_log_left_out_ > 0 || server_log_bytes_ + line.size() > static_cast<uint64_t>(limit_mb) << 20)) {
    ++server_log_left_out_;
    return;
  }
  std::fwrite(line.data(), 1, line.size(), server_log_);
  std::fflush(server_log_);
  server_log_bytes_ += line.size();
}

void Logs::WriteLeftOutSummary() {
  if (!server_log_ || server_log_left_out_ == 0) return;
  // Past the limit, as the one line that says what the file lacks.
  std::string line = "[" + TimeText(server_.clock().Unix()) + "]: Server log limit of " +
                     std::to_string(server_.settings.log.daily_file_limit_mb) + " MB reached: " +
                     std::to_string(server_log_left_out_) + " lines were left out of this file\r\n";
  std::fwrite(line.data(), 1, line.size(), server_log_);
  std::fflush(server_log_);
  server_log_bytes_ += line.size();
  server_log_left_out_ = 0;
}

void Logs::OpenServerLog() {
  std::string date = DateStamp(server_.clock().Unix());
  if (!OpenServerLogFor(date, false)) {
    std::string name = "server-" + date + ".log";
    LogStartup("mainform::create: cannot open \"" + name + "\" !!!");
    LogError("Error: cannot open file " + name);
  }
}

void Logs::CloseServerLog() {
  // The summary needs the file still open. Building its text can throw, and the destructor comes
  // through here, so nothing may escape.
  try {
    WriteLeftOutSummary();
  } catch (...) {
    WarnOnce("a server log line could not be written");
  }
  if (server_log_) std::fclose(server_log_);
  server_log_ = nullptr;
  server_log_bytes_ = 0;
  server_log_left_out_ = 0;
}

void Logs::ResetDebugLog() {
  CloseDebugLog();
  if (keep_previous_debug_) {
    // A missing file (the first run) is no failure; one that cannot be renamed is emptied.
    std::error_code ec;
    std::filesystem::rename(Path("debug.log"), Path("debug.log.1"), ec);
  }
  std::FILE* f = std::fopen(Path("debug.log").c_str(), "wb");
  if (!f) {
    LogError("Error: cannot open file \"debug.log\"");
    LogStartup("thread::create: cannot open \"debug.log\" !!!\"");
    return;
  }
  // With saving off the file has still been emptied, but the handle is not kept, so LogError finds
  // nothing to write to.
  if (server_.settings.log.save_to_file) {
    debug_log_ = f;
  } else {
    std::fclose(f);
  }
}

void Logs::CloseDebugLog() {
  if (debug_log_) std::fclose(debug_log_);
  debug_log_ = nullptr;
}

void Logs::LogLine(uint32_t colour, std::string_view text, bool fileOnly) {
  // A line meant for the window too is dropped entirely, file included, until the server runs; a
  // file-only line passes at any time.
  if (!fileOnly && !server_.Running()) return;
  WriteLine(colour, text, !fileOnly);
}

void Logs::LogStartLine(uint32_t colour, std::string_view text) { WriteLine(colour, text, true); }

void Logs::WriteLine(uint32_t colour, std::string_view text, bool toWindow) {
  try {
    const uint32_t now = server_.clock().Unix();
    // The valid flag is needed because stamp_unix_ starts at 0, which a clock reading of 0 would
    // match while the texts are still empty.
    if (!stamp_valid_ || now != stamp_unix_) {
      stamp_time_ = TimeText(now);
      stamp_date_ = DateStamp(now);
      stamp_unix_ = now;
      stamp_valid_ = true;
      file_seen_ = false;
    }
    std::string line = "[" + stamp_time_ + "]: ";
    line.append(text);
    if (toWindow) server_.ToWindowQueue.Post(WindowRecord::kLogLine, static_cast<int32_t>(colour), {}, line);
    if (server_log_ && server_.settings.log.save_to_file) {
      const std::string& date = stamp_date_;
      // A new day, or today's file gone (removed or moved away while open): a new file.
      bool missing = date != server_log_date_ ||
                     (!file_seen_ && ::access(Path("server-" + date + ".log").c_str(), F_OK) != 0);
      if (missing && !OpenServerLogFor(date, false)) {
        // This comes back into WriteLine through LogLine, but the failed open left server_log_
        // null, so the nested call skips the file and the recursion ends.
        LogError("Error: cannot open file server-" + date + ".log");
        return;
      }
      file_seen_ = true;
      line += "\r\n";
      WriteServerLogLine(line);
    }
  } catch (...) {
    WarnOnce("a server log line could not be written");
  }
}

void Logs::LogError(std::string_view text, bool fileOnly) {
  try {
    // With saving off the text goes nowhere, not even to the window.
    if (!(fileOnly || server_.Running()) || !server_.settings.log.save_to_file) return;
    if (!fileOnly) LogLine(server_.settings.colors.clDebugData, text, false);
    if (debug_log_) {
      std::string line(text);
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), debug_log_);
      std::fflush(debug_log_);
    }
  } catch (...) {
    WarnOnce("a debug log line could not be written");
  }
}

// The exchange sets the flag and reads its old value in one step, so two threads failing together
// still print one line.
void Logs::WarnOnce(const char* what) {
  // The logger cannot report its own failure through itself; one line per run says that
  // something is missing from the logs.
  if (warned_.exchange(true)) return;
  std::fprintf(stderr, "velkor: %s; later failures of the logs are not reported\n", what);
}

void Logs::LogStartup(std::string_view text) {
  std::FILE* f = std::fopen(Path("startup.log").c_str(), "ab");
  if (!f) return;
  std::string line(text);
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void Logs::ResetStartupLog() {
  std::error_code ec;
  std::filesystem::remove(Path("startup.log"), ec);
  if (std::FILE* f = std::fopen(Path("startup.log").c_str(), "wb")) std::fclose(f);
}

void Logs::ResetLogs() {
  std::string date = DateStamp(server_.clock().Unix());
  server_log_left_out_ = 0;  // the file they were left out of is emptied
  if (!OpenServerLogFor(date, true)) LogError("Error: cannot reset file server-" + date + ".log");
  CloseDebugLog();
  debug_log_ = std::fopen(Path("debug.log").c_str(), "wb");
  // debug_log_ is null here, so this message can only reach the server log and the window.
  if (!debug_log_) LogError("Error: cannot reset file \"debug.log\"");
}

void Logs::WriteStatsLine(const std::string& line) {
  std::FILE* f = std::fopen(Path("serverstats").c_str(), "ab");
  if (!f) {
    LogError("Error: cannot open file \"serverstats\"");
    return;
  }
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

}  // namespace velkor
