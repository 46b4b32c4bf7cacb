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

bool Logs::OpenServerLogFor(const std::string& date, bool truncate) {
  CloseServerLog();
  std::string name = "server-" + date + ".log";
  server_log_ = std::fopen(Path(name).c_str(), truncate ? "wb" : "ab");
  if (!server_log_) return false;
  server_log_date_ = date;
  return true;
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
  if (server_log_) std::fclose(server_log_);
  server_log_ = nullptr;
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
  if (!fileOnly && !server_.Running()) return;
  WriteLine(colour, text, !fileOnly);
}

void Logs::LogStartLine(uint32_t colour, std::string_view text) { WriteLine(colour, text, true); }

void Logs::WriteLine(uint32_t colour, std::string_view text, bool toWindow) {
  try {
    uint32_t now = server_.clock().Unix();
    std::string line = "[" + TimeText(now) + "]: ";
    line.append(text);
    if (toWindow) server_.ToWindowQueue.Post(WindowRecord::kLogLine, static_cast<int32_t>(colour), {}, line);
    if (server_log_ && server_.settings.log.save_to_file) {
      std::string date = DateStamp(now);
      // A new day, or today's file gone (removed or moved away while open): a new file.
      bool missing = date != server_log_date_ || ::access(Path("server-" + date + ".log").c_str(), F_OK) != 0;
      if (missing && !OpenServerLogFor(date, false)) {
        LogError("Error: cannot open file server-" + date + ".log");
        return;
      }
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), server_log_);
      std::fflush(server_log_);
    }
  } catch (...) {
    WarnOnce("a server log line could not be written");
  }
}

void Logs::LogError(std::string_view text, bool fileOnly) {
  try {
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
  if (!OpenServerLogFor(date, true)) LogError("Error: cannot reset file server-" + date + ".log");
  CloseDebugLog();
  debug_log_ = std::fopen(Path("debug.log").c_str(), "wb");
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
