/*
 * Turns the command line into a Scenario, prints the help text and describes the finished scenario
 * as JSON for the report. ParseOptions looks up each valued option in a table of setters, which
 * check the text and write straight into the scenario's fields; plain flags are handled in the
 * loop itself. Checks that involve several options, or need the final value, run after the last
 * argument has been read. A new valued option therefore needs an entry in the table, a line in the
 * help text and a key in Describe.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "text_coding.h"
#include "workload.h"

namespace velkor::load {
namespace {

// Accepts digits only, so a sign, a space or an empty text fails. UINT64_MAX has 20 digits, which
// bounds the length. On failure out keeps its old value.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161 a final digit of 5
    // gives exactly UINT64_MAX and passes; a 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (v > max) return false;
  out = v;
  return true;
}

// strtod needs a terminated string, which a string_view does not promise, hence the copy. The
// whole text must be used up, so "1.5x" fails, as do negative, infinite and out-of-range values.
// "1e3" is accepted as 1000.
bool ParseReal(std::string_view text, double& out) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v) || v < 0) return false;
  out = v;
  return true;
}

}  // namespace

// The defaults and limits in this text are written by hand. The range 0..10 of --speed, for
// example, also stands in the table of ParseOptions, and the two must be changed together.
std::string UsageText() {
  return R"(velkor-load: load and latency measurement for any Napster server.

Usage: velkor-load [options]

Target:
  --host HOST            server address (default 127.0.0.1)
  --port PORT            server port (default 8888)
  --server-pid PID       sample the server's VmRSS and CPU time before and after each phase
  --json FILE            also write the report as JSON to FILE

Clients:
  --clients N            connections to open and log in (default 10)
  --parallel N           connects, logins and share bursts in flight at once (default 200)
  --connect-rate N       connections per second, 0 for no pacing (default 0)
  --source-addresses N   connect from 127.0.0.1, 127.0.0.2 ... 127.0.0.N in turn, for more
                         connections than one address has ephemeral ports (loopback
                         servers only; default 1: the system's choice)
  --connect-only         connect and log in, then hold the idle connections (see --hold)
  --no-login             open plain TCP connections only (with --connect-only: hold them)
  --hold SECONDS         idle hold at the end, answering pings (default 0; 10 with --connect-only)
  --nick-prefix TEXT     nicknames are TEXT + number (default: "ld", 4 characters of the run, "_")
  --password TEXT        login password (default loadpass)
  --data-port N          data port given at login (default 6699)
  --speed N              link speed 0..10 given at login (default 8)
  --client-text TEXT     client software text (default "velkor-load 1.0")
  --encoding NAME        the clients' text on the wire: utf-8 or cp932, the Japanese
                         Windows code page (default utf-8)

Sharing:
  --files N              MP3 files each client shares (default 0)
  --share-with 100|870   one 100 packet per file, or 870 packets per folder (default 870)

Search:
  --searchers N          clients that search (default 0)
  --searches N           searches of each searcher, one after the other (default 10)
  --max-results N        MAX_RESULTS of each query (default 100)
  --query-words MIN[-MAX] words per query (default 1-3)
  --search-interval MS   pace each searcher: one search every MS, latency counted from
                         each search's intended send time (default 0: closed loop)
  --vocabulary N         words in the generated vocabulary (default 2000)
  --zipf S               Zipf exponent of word frequencies (default 1.0)
  --seed N               seed of files and queries (default 1)
  --kana                 words in katakana and files under "C:\音楽\", text beyond ASCII

Browse:
  --browsers N           clients that browse other clients (default 0)
  --browses N            browses of each browser (default 5)

Chat:
  --chatters N           clients that join a channel and talk (default 0)
  --channels N           channels they spread over (default 10)
  --chat-lines N         channel lines in all (default: rate x --chat-seconds)
  --chat-seconds S       talk for S seconds when --chat-lines is not given
  --chat-rate N          lines per second, all chatters together, paced (default 100)
  --messages N           private messages in all, between random logged-in clients (default 0)
  --message-rate N       private messages per second, paced (default 100)

Bounds:
  --timeout MS           reply time-out of one operation (default 10000)
  --phase-timeout S      longest phase (default 300)
  --duration S           longest run; later phases are skipped (default: no bound)
  --settle MS            quiet time between phases (default 200)

  --help                 this text
  --version              the tool's version

Phases, in order: connect, login, share, search, browse, join, chat, message, hold.
A phase runs when it has work. In a paced phase (--search-interval, --chat-rate,
--message-rate, --connect-rate) every request has an intended send time and its latency
counts from that time, so a stalled server shows in the figures; without a rate each client
sends when its last reply is in, and latency is per request (a closed loop). The exit status
is 0 without errors, 1 with errors, 2 when the options are wrong.
)";
}

// Arguments are applied from left to right, so a repeated option keeps its last value, and --help
// takes effect only if no earlier argument was wrong. On kError the message is in error, and s may
// already hold some of the new values.
ParseResult ParseOptions(int argc, char** argv, Scenario& s, std::string& error) {
  using Setter = std::function<bool(std::string_view)>;
  // These helpers build setters that keep a reference to a field of s, so the setters must not
  // outlive it. max has to fit in 32 bits, or the cast would cut the value short.
  auto u32 = [](uint32_t& field, uint64_t max) {
    return Setter([&field, max](std::string_view v) {
      uint64_t n;
      if (!ParseUnsigned(v, max, n)) return false;
      field = static_cast<uint32_t>(n);
      return true;
    });
  };
  auto u64 = [](uint64_t& field) {
    return Setter([&field](std::string_view v) { return ParseUnsigned(v, UINT64_MAX, field); });
  };
  auto i32 = [](int& field, uint64_t min, uint64_t max) {
    return Setter([&field, min, max](std::string_view v) {
      uint64_t n;
      // ParseUnsigned has already refused a minus sign, so the range can be tested on the unsigned
      // value. max must fit in an int.
      if (!ParseUnsigned(v, max, n) || n < min) return false;
      field = static_cast<int>(n);
      return true;
    });
  };
  auto real = [](double& field) { return Setter([&field](std::string_view v) { return ParseReal(v, field); }); };
  auto text = [](std::string& field) {
    return Setter([&field](std::string_view v) {
      field = std::string(v);
      return true;
    });
  };

  // std::less<> lets find take a string_view without building a string for each lookup.
  const std::map<std::string, Setter, std::less<>> valued = {
      {"host", text(s.host)},
      {"port", i32(s.port, 1, 65535)},
      {"server-pid", Setter([&s](std::string_view v) {
         uint64_t n;
         // Zero is refused because a server_pid that is not positive stands for none given;
         // Describe writes it as null.
         if (!ParseUnsigned(v, 1u << 30, n) || n == 0) return false;
         s.server_pid = static_cast<long>(n);
         return true;
       })},
      {"json", text(s.json_path)},
      {"clients", u32(s.clients, 1000000)},
      {"parallel", u32(s.parallel, 1000000)},
      {"connect-rate", real(s.connect_rate)},
      {"source-addresses", Setter([&s](std::string_view v) {
         uint64_t n;
         // The limit of 254 keeps the last byte of 127.0.0.N between 1 and 254 when StartConnect
         // picks an address.
         if (!ParseUnsigned(v, 254, n) || n == 0) return false;
         s.source_addresses = static_cast<uint32_t>(n);
         return true;
       })},
      {"hold", real(s.hold_seconds)},
      {"nick-prefix", text(s.nick_prefix)},
      {"password", text(s.password)},
      {"data-port", i32(s.data_port, 0, 65535)},
      {"speed", i32(s.speed, 0, 10)},
      {"client-text", text(s.client_text)},
      {"encoding", Setter([&s](std::string_view v) {
         // Both spellings are stored as "utf-8", so later code has one name to deal with.
         if (v == "utf8") v = "utf-8";
         if (v != "utf-8" && v != "cp932") return false;
         s.encoding = std::string(v);
         return true;
       })},
      {"files", u32(s.files, 65535)},
      {"share-with", Setter([&s](std::string_view v) {
         if (v != "100" && v != "870") return false;
         s.share_with = v == "100" ? 100 : 870;
         return true;
       })},
      {"searchers", u32(s.searchers, 1000000)},
      {"searches", u32(s.searches, 100000000)},
      {"max-results", i32(s.max_results, 0, 65535)},
      {"query-words", Setter([&s](std::string_view v) {
         // "2-4" gives 2 to 4 words. "3" has no dash, so substr takes the whole text and both
         // bounds become 3. "4-2", "2-" and counts outside 1 to 8 are refused.
         const size_t dash = v.find('-');
         uint64_t lo, hi;
         if (!ParseUnsigned(v.substr(0, dash), 8, lo) || lo < 1) return false;
         hi = lo;
         if (dash != std::string_view::npos && (!ParseUnsigned(v.substr(dash + 1), 8, hi) || hi < lo)) return false;
         s.query_min_words = static_cast<int>(lo);
         s.query_max_words = static_cast<int>(hi);
         return true;
       })},
      {"search-interval", i32(s.search_interval_ms, 0, 3600000)},
      {"vocabulary", u32(s.vocabulary, 1000000)},
      {"zipf", real(s.zipf)},
      {"seed", u64(s.seed)},
      {"browsers", u32(s.browsers, 1000000)},
      {"browses", u32(s.browses, 100000000)},
      {"chatters", u32(s.chatters, 1000000)},
      {"channels", u32(s.channels, 100000)},
      {"chat-lines", u64(s.chat_lines)},
      {"chat-seconds", real(s.chat_seconds)},
      {"chat-rate", real(s.chat_rate)},
      {"messages", u64(s.messages)},
      {"message-rate", real(s.message_rate)},
      {"timeout", i32(s.timeout_ms, 1, 3600000)},
      {"phase-timeout", real(s.phase_timeout_s)},
      {"duration", real(s.duration_s)},
      {"settle", i32(s.settle_ms, 0, 600000)},
  };

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return ParseResult::kHelp;
    if (arg == "--version") return ParseResult::kVersion;
    if (arg == "--connect-only") {
      s.connect_only = true;
      continue;
    }
    if (arg == "--no-login") {
      s.no_login = true;
      continue;
    }
    if (arg == "--kana") {
      s.kana = true;
      continue;
    }
    // Single-dash arguments other than -h end up here too.
    if (arg.rfind("--", 0) != 0) {
      error = "unexpected argument \"" + std::string(arg) + "\" (see --help)";
      return ParseResult::kError;
    }
    arg.remove_prefix(2);
    std::string_view value;
    bool have_value = false;
    // Accepts "--port=9000" as well as "--port 9000". The split is at the first equals sign, so
    // "--password=a=b" gives the value "a=b".
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      have_value = true;
    }
    const auto it = valued.find(arg);
    if (it == valued.end()) {
      error = "unknown option --" + std::string(arg) + " (see --help)";
      return ParseResult::kError;
    }
    if (!have_value) {
      if (i + 1 >= argc) {
        error = "option --" + std::string(arg) + " needs a value";
        return ParseResult::kError;
      }
      // The next argument is taken as the value whatever it looks like. In "--port --kana" the
      // setter for the port gets "--kana" and refuses it, but a text option would accept it.
      value = argv[++i];
    }
    if (!it->second(value)) {
      error = "bad value \"" + std::string(value) + "\" for --" + std::string(arg);
      return ParseResult::kError;
    }
  }

  if (s.clients == 0) {
    error = "--clients must be at least 1";
    return ParseResult::kError;
  }
  // Zero is raised to one rather than refused, so code that uses these two fields can count on at
  // least one.
  if (s.parallel == 0) s.parallel = 1;
  if (s.channels == 0) s.channels = 1;
  // The room a prefix needs depends on the number of clients, and --clients may come after
  // --nick-prefix, so this cannot be checked in the setter. An empty prefix is left for Setup to
  // fill in.
  if (!s.nick_prefix.empty() && !IsValidNickPrefix(s.nick_prefix, s.clients)) {
    error = "--nick-prefix must use nickname characters (letters, digits, $-@[]^_{}) and leave room "
            "for the client number within 19 characters";
    return ParseResult::kError;
  }
  if (s.client_text.size() < 3) {
    error = "--client-text must have at least 3 characters";
    return ParseResult::kError;
  }
  // Spaces separate the fields of a login packet, so a password containing one would be read as
  // two fields.
  if (s.password.empty() || s.password.find(' ') != std::string::npos) {
    error = "--password must be one word";
    return ParseResult::kError;
  }
  // Builds a converter just to see whether the encoding is available, so that the failure comes
  // before any connection is opened.
  if (!TextCoding(s.encoding).valid()) {
    error = "--encoding " + s.encoding + ": the C library has no converter for it";
    return ParseResult::kError;
  }
  return ParseResult::kRun;
}

// ordered_json keeps the keys in the order written here. The hold time and the number of chat
// lines come from HoldSeconds and ChatLines rather than from the raw options. The password itself
// stays out of the report, which says only whether it differs from the default.
nlohmann::ordered_json Scenario::Describe() const {
  return {
      {"host", host},
      {"port", port},
      {"server_pid", server_pid > 0 ? nlohmann::ordered_json(server_pid) : nlohmann::ordered_json(nullptr)},
      {"json", json_path},
      {"clients", clients},
      {"parallel", parallel},
      {"connect_rate", connect_rate},
      {"source_addresses", source_addresses},
      {"connect_only", connect_only},
      {"no_login", no_login},
      {"hold_seconds", HoldSeconds()},
      {"nick_prefix", nick_prefix},
      {"password_given", password != kDefaultPassword},
      {"data_port", data_port},
      {"speed", speed},
      {"client_text", client_text},
      {"encoding", encoding},
      {"kana", kana},
      {"files", files},
      {"share_with", share_with},
      {"searchers", searchers},
      {"searches", searches},
      {"max_results", max_results},
      {"query_words_min", query_min_words},
      {"query_words_max", query_max_words},
      {"search_interval_ms", search_interval_ms},
      {"vocabulary", vocabulary},
      {"zipf", zipf},
      {"seed", seed},
      {"browsers", browsers},
      {"browses", browses},
      {"chatters", chatters},
      {"channels", channels},
      {"chat_lines", ChatLines()},
      {"chat_seconds", chat_seconds},
      {"chat_rate", chat_rate},
      {"messages", messages},
      {"message_rate", message_rate},
      {"timeout_ms", timeout_ms},
      {"phase_timeout_s", phase_timeout_s},
      {"duration_s", duration_s},
      {"settle_ms", settle_ms},
  };
}

}  // namespace velkor::load
