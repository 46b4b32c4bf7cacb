// The scenario of one velkor-load run and its command line.
//
// A scenario names the server, how many clients connect and what each kind of client does;
// every phase is bounded by a count and by time, so a run always ends by itself.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velkor::load {

inline constexpr const char* kDefaultPassword = "loadpass";

struct Scenario {
  std::string host = "127.0.0.1";
  int port = 8888;
  long server_pid = 0;            // 0: do not sample the server
  std::string json_path;          // empty: no JSON

  uint32_t clients = 10;
  bool connect_only = false;      // connect, log in and hold; no other work
  bool no_login = false;          // plain TCP connections only
  double hold_seconds = -1;       // idle hold at the end; -1: 10 with --connect-only, else 0

  uint32_t files = 0;             // per client
  int share_with = 870;           // 100 or 870

  uint32_t searchers = 0;
  uint32_t searches = 10;         // per searcher
  int max_results = 100;
  int query_min_words = 1, query_max_words = 3;
  int search_interval_ms = 0;     // one searcher's period between intended sends; 0: closed loop

  uint32_t browsers = 0;
  uint32_t browses = 5;           // per browser

  uint32_t chatters = 0;
  uint32_t channels = 10;
  uint64_t chat_lines = 0;        // total; 0 with chat_seconds > 0: rate x seconds
  double chat_seconds = 0;
  double chat_rate = 100;         // lines per second, all chatters together

  uint64_t messages = 0;          // private messages, total
  double message_rate = 100;      // per second

  uint32_t source_addresses = 1;  // clients connect from 127.0.0.1 .. 127.0.0.N in turn
  uint32_t parallel = 200;        // connects, logins and share bursts in flight at once
  double connect_rate = 0;        // connections per second; 0: as fast as `parallel` allows
  int timeout_ms = 10000;         // reply time-out of one operation
  double phase_timeout_s = 300;   // longest phase
  double duration_s = 0;          // longest run; 0: no bound beyond the phases'
  int settle_ms = 200;            // quiet time between phases

  std::string encoding = "utf-8";  // the clients' text on the wire: "utf-8" or "cp932"
  bool kana = false;              // words in katakana, files under "C:\音楽\"

  uint32_t vocabulary = 2000;
  double zipf = 1.0;
  uint64_t seed = 1;

  std::string nick_prefix;        // empty: chosen per run
  std::string password = kDefaultPassword;
  int data_port = 6699;
  int speed = 8;
  std::string client_text = "velkor-load 1.0";

  double HoldSeconds() const { return hold_seconds >= 0 ? hold_seconds : (connect_only ? 10 : 0); }
  uint64_t ChatLines() const {
    if (chat_lines > 0) return chat_lines;
    return chat_seconds > 0 ? static_cast<uint64_t>(chat_rate * chat_seconds) : 0;
  }
  // Every option, typed, for the JSON report. The password is not written, only whether
  // one was given.
  nlohmann::ordered_json Describe() const;
};

enum class ParseResult { kRun, kHelp, kVersion, kError };

// Reads "--name value" and "--name=value" options into `out`; on kError `error` says why.
ParseResult ParseOptions(int argc, char** argv, Scenario& out, std::string& error);

std::string UsageText();

}  // namespace velkor::load
