/*
 * Gathers the counters that the server's subsystems keep and turns them into two answers,
 * Prometheus exposition text and an indented JSON summary. MetricsText passes a single
 * ExpositionWriter through the Write functions, and each of them appends its own group of
 * families. StatusJson builds one object from the same counters and shares the helpers for
 * connection states, byte totals and transfers, so both answers derive those figures alike. The
 * Server constructor hands both functions to net as callbacks, which is how the listener reaches
 * them. The counters are read without locks, so both calls belong on the worker thread.
 */
#include "server/metrics.h"

#include <nlohmann/json.hpp>

#include "chat/chat.h"
#include "net/exposition.h"
#include "net/link_port.h"
#include "server/server.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor {

namespace {

// The version and build go into the labels of velkor_build_info and into the status object. The
// start line in Server::CreateWindowState spells out the same two values in its own text, so a new
// release has to change both places.
constexpr const char* kVersion = "2.3.0";
constexpr const char* kBuild = "103";

// Prometheus samples are floating point. Integers up to 2^53 convert exactly; beyond that a byte
// total is rounded to the nearest value a double can hold.
double D(uint64_t v) { return static_cast<double>(v); }

// Connections by the state the layer sees them in. The console user (no socket) is none
// of them; every client connection is in LocalUsers from accept to recycle.
struct ConnectionStates {
  // The four figures come from separate books (the user list, the user totals, the pending closes
  // and the metrics listener), so they are a snapshot and need not add up to open_sockets.
  uint64_t logging_in = 0, logged_in = 0, closing = 0, metrics = 0;
};

// Nobody counts the connections that are still logging in, so that figure is derived. With 11
// entries in LocalUsers, one of them the console user, and 7 users logged in, there are 10 clients
// and logging_in is 3.
ConnectionStates StatesOf(const Server& s) {
  ConnectionStates c;
  // This relies on the console user being in LocalUsers whenever ConsoleUser is set. The
  // arithmetic is unsigned, so taking 1 from an empty list would wrap around to a huge number.
  const uint64_t clients = s.users->LocalUsers.size() - (s.users->ConsoleUser ? 1 : 0);
  c.logged_in = s.totals.users.local_users;
  // The list and the total are kept separately and can disagree. With 4 clients and 5 logged in, a
  // plain unsigned subtraction would give about 1.8e19; the guard reports 0 instead.
  c.logging_in = clients > c.logged_in ? clients - c.logged_in : 0;
  c.closing = s.net.PendingCloses.size();
  c.metrics = s.net.metrics.open;
  return c;
}

// One sum over all reasons for the status summary; the exposition text gives each reason its own
// sample instead.
uint64_t LoginRefusals(const Server& s) {
  uint64_t n = 0;
  for (uint64_t v : s.users->logins.refused) n += v;
  return n;
}

// Sums over the files that have an entry in the map; with no entries the result is 0.
uint64_t SaveFailures(const Server& s) {
  uint64_t n = 0;
  for (const auto& [file, count] : s.loop.save_failures) n += count;
  return n;
}

// The total does not include what the current minute's counter holds, so the two are added: 5000
// in the total and 120 in the minute give 5120. Code that moves the minute's figure into the total
// must clear it in the same step, or the sum would jump and then fall, which Prometheus takes for
// a restart.
uint64_t BytesIn(const Server& s) { return s.net.traffic.bytes_in_total + s.net.traffic.bytes_in_minute; }
uint64_t BytesOut(const Server& s) { return s.net.traffic.bytes_out_total + s.net.traffic.bytes_out_minute; }
uint64_t Transfers(const Server& s) { return s.net.traffic.transfers_total + s.net.traffic.transfers_minute; }

// Takes its states from StatesOf, as StatusJson does, so the derived logging_in follows the same
// rule in both answers.
void WriteConnections(ExpositionWriter& w, Server& s) {
  const ConnectionStates c = StatesOf(s);
  // The outer braces hold a list of samples, each a label list followed by its value. A family
  // without labels passes a bare number, as the next call does.
  w.Gauge("velkor_connections", "Client connections by state; closing counts sockets in their delayed close.",
          {{{{"state", "logging_in"}}, D(c.logging_in)},
           {{{"state", "logged_in"}}, D(c.logged_in)},
           {{{"state", "closing"}}, D(c.closing)}});
  w.Gauge("velkor_metrics_connections", "Open connections of this metrics listener.", D(c.metrics));
  w.Gauge("velkor_open_sockets", "Sockets the server holds open, listeners excepted.", D(s.net.open_sockets));
  w.Counter("velkor_connections_accepted_total", "Client connections accepted on the client ports.",
            D(s.net.counters.accepted));
}

// The scope label separates two views of the same thing, not two parts of it. The network's users
// include the local ones, so adding up velkor_users over its label would count the local users
// twice.
void WriteUsersAndShares(ExpositionWriter& w, Server& s) {
  const UserCounters& u = s.totals.users;
  const ShareTotals& t = s.totals.shares;
  w.Gauge("velkor_users", "Users online: on this server, and in the whole network (this server included).",
          {{{{"scope", "local"}}, D(u.local_users)}, {{{"scope", "network"}}, D(u.total_users)}});
  // The peaks live in the totals, which CreateWindowState resets at the start, so they cover one
  // run of the server.
  w.Gauge("velkor_users_peak", "The most users online at once since the start.",
          {{{{"scope", "local"}}, D(u.peak_local_users)}, {{{"scope", "network"}}, D(u.peak_total_users)}});
  w.Gauge("velkor_shared_files", "Files shared: by this server's users, and in the whole network.",
          {{{{"scope", "local"}}, D(t.LocalFiles)}, {{{"scope", "network"}}, D(t.NetworkFiles)}});
  w.Gauge("velkor_shared_bytes", "Bytes of the files shared: by this server's users, and in the whole network.",
          {{{{"scope", "local"}}, D(t.LocalBytes)}, {{{"scope", "network"}}, D(t.NetworkBytes)}});
  w.Counter("velkor_logins_total", "Logins accepted (codes 2 and 6).", D(s.users->logins.accepted));
  std::vector<std::pair<MetricLabels, double>> refusals;
  // Goes through every kind, including those with no refusals, so each reason has a series from
  // the first answer and its first refusal shows as a rise from 0. The cast needs the LoginRefusal
  // values to run from 0 without gaps.
  for (size_t i = 0; i < kLoginRefusalKinds; ++i) {
    const auto why = static_cast<LoginRefusal>(i);
    refusals.push_back({{{"reason", std::string(LoginRefusalName(why))}}, D(s.users->logins.Refused(why))});
  }
  w.Counter("velkor_login_refusals_total", "Logins refused, by reason.", refusals);
}

// Reads the counters of share and chat, plus the transfers from net. Search results and browses
// are split by label here, while StatusJson adds their parts together.
void WriteActivity(ExpositionWriter& w, Server& s) {
  const ShareCounters& c = s.share->counters;
  w.Counter("velkor_searches_total", "Searches run: of local users, and of linked servers' users.",
            {{{{"origin", "local"}}, D(c.searches_local)}, {{{"origin", "remote"}}, D(c.searches_remote)}});
  w.Counter("velkor_searches_forwarded_total", "Local users' searches passed on to the linked servers.",
            D(c.searches_forwarded));
  // With 10 local, 4 outgoing and 6 incoming results, these three samples match a single
  // search_results of 20 in the status summary.
  w.Counter("velkor_search_results_total",
            "Search results: local (this server's files for local users), outgoing (for linked servers' users), "
            "incoming (linked servers' results for local users).",
            {{{{"route", "local"}}, D(c.results_local)},
             {{{"route", "outgoing"}}, D(c.results_outgoing)},
             {{{"route", "incoming"}}, D(c.results_incoming)}});
  w.Counter("velkor_browses_total",
            "Browses: share lists of local users sent, browses passed on to another server, direct browses.",
            {{{{"kind", "list"}}, D(c.browses)},
             {{{"kind", "forwarded"}}, D(c.browses_forwarded)},
             {{{"kind", "direct"}}, D(c.direct_browses)}});
  w.Counter("velkor_transfer_introductions_total", "Transfers brokered (uploads accepted).", D(Transfers(s)));
  w.Counter("velkor_channel_lines_total", "Lines said in channels.", D(s.chat->counters.channel_lines));
  w.Counter("velkor_private_messages_total", "Private messages delivered to local users.",
            D(s.chat->counters.private_messages));
}

// What has been received, sent or dropped is written as counters, which must not fall during a
// run. The queue figures shrink as sockets take their output, so they are gauges.
void WriteTraffic(ExpositionWriter& w, Server& s) {
  w.Counter("velkor_received_bytes_total", "Bytes received on the server's sockets.", D(BytesIn(s)));
  w.Counter("velkor_sent_bytes_total", "Bytes sent on the server's sockets.", D(BytesOut(s)));
  w.Gauge("velkor_send_queue_bytes", "Bytes queued for connections, not yet taken by their sockets.",
          D(s.net.output.queued_bytes));
  w.Gauge("velkor_connections_waiting_output", "Connections with output queued.",
          D(s.net.output.waiting_connections));
  w.Counter("velkor_slow_reader_drops_total", "Connections dropped for output they did not take.",
            D(s.net.counters.slow_reader_drops));
  w.Counter("velkor_protocol_drops_total", "Connections dropped for a frame longer than the protocol allows.",
            D(s.net.counters.protocol_drops));
  w.Counter("velkor_pending_limit_refusals_total",
            "Connections closed at accept: their address held MaxPendingPerAddress connections not logged in.",
            D(s.net.counters.pending_limit_refusals));
}

// Each linked server is a label value, so its series disappears from the answer once
// LinkedServerFigures no longer returns it. With no links, both lists are passed on empty.
void WriteLinks(ExpositionWriter& w, Server& s) {
  w.Gauge("velkor_links_up", "Directly linked servers that have logged in.", LinkCount(s));
  // Two lists are filled in one walk because the exposition format wants all samples of a family
  // together; writing both figures per server would interleave the families.
  std::vector<std::pair<MetricLabels, double>> lag, queued;
  for (const LinkFigures& f : LinkedServerFigures(s)) {
    // Prometheus works in seconds. Dividing by 1000.0 keeps the fraction, so a lag of 250 ms
    // becomes 0.25.
    lag.push_back({{{"server", f.name}}, f.lag_ms / 1000.0});
    queued.push_back({{{"server", f.name}}, D(f.queued_bytes)});
  }
  w.Gauge("velkor_link_lag_seconds", "Age of the oldest output waiting for each direct link (0 when it keeps up).", lag);
  w.Gauge("velkor_link_queued_bytes", "Output waiting for each link to take it.", queued);
}

// The histograms already hold seconds and are passed on as they are; the Yield sleep total is kept
// in milliseconds and converted here, so 1500 becomes 1.5.
void WriteLoop(ExpositionWriter& w, Server& s) {
  const LoopCounters& l = s.loop;
  w.Counter("velkor_loop_passes_total", "Passes of the worker loop.", D(l.passes));
  w.HistogramFamily("velkor_loop_pass_seconds",
                    "Time of a worker loop pass without its waits for readiness (work and throttle sleeps).",
                    l.pass_seconds);
  w.Counter("velkor_yield_sleeps_total", "Deliberate pauses of the worker (Yield).", D(l.yield_sleeps));
  w.Counter("velkor_yield_sleep_seconds_total", "Time the worker meant to pause in Yield.", l.yield_sleep_ms / 1000.0);
  w.HistogramFamily("velkor_save_seconds", "Time of the save step (every data file).", l.save_seconds);
  std::vector<std::pair<MetricLabels, double>> failures;
  // The file names come from the map's own keys, so unlike the refusal reasons a file without an
  // entry has no sample at all.
  for (const auto& [file, count] : l.save_failures) failures.push_back({{{"file", file}}, D(count)});
  w.Counter("velkor_save_failures_total", "Data files a save could not write, by file.", failures);
}

// Needs a Server that is not const because MemoryInUse may take a new sample and store it.
void WriteProcess(ExpositionWriter& w, Server& s) {
  w.Gauge("velkor_memory_bytes", "Memory the server has allocated.", D(s.MemoryInUse()));
  w.Gauge("velkor_start_time_seconds", "When the server started, in seconds since 1970.", D(s.StartTime));
  // The value is a constant 1 and the information sits in the labels, the usual Prometheus form
  // for a version, which lets queries join it to other series.
  w.Gauge("velkor_build_info", "The server's version.", {{{{"version", kVersion}, {"build", kBuild}}, 1}});
  // The path label has three fixed values. Unknown paths are counted together as "other", so
  // requests for odd paths cannot create new series.
  const MetricsCounters& m = s.net.metrics.counters;
  w.Counter("velkor_metrics_requests_total", "Requests this listener answered, by what was asked.",
            {{{{"path", "/metrics"}}, D(m.metrics_requests)},
             {{{"path", "/status"}}, D(m.status_requests)},
             {{{"path", "other"}}, D(m.other_requests)}});
  w.Counter("velkor_metrics_dropped_total", "Connections of this listener dropped without an answer, by reason.",
            {{{{"reason", "too_large"}}, D(m.dropped_too_large)},
             {{{"reason", "malformed"}}, D(m.dropped_malformed)},
             {{{"reason", "slow"}}, D(m.dropped_slow)},
             {{{"reason", "busy"}}, D(m.dropped_busy)}});
}

// The mean over the whole run, not over recent passes: 3 passes taking 0.006 s together give 2 ms.
// Before the first pass the count is 0, and the check avoids a 0/0 that JSON could not express as
// a number.
double MeanMs(const Histogram& h) { return h.count() ? h.sum() * 1000.0 / static_cast<double>(h.count()) : 0.0; }

}  // namespace

// The order of the calls is the order of the families in the text. A new family belongs in one of
// these functions, under a name not used by another.
std::string MetricsText(Server& s) {
  ExpositionWriter w;
  WriteConnections(w, s);
  WriteUsersAndShares(w, s);
  WriteActivity(w, s);
  WriteTraffic(w, s);
  WriteLinks(w, s);
  WriteLoop(w, s);
  WriteProcess(w, s);
  return w.Text();
}

// Uses ordered_json so that the sections come out in the order written here, where plain json
// would sort the keys. Counters go in as integers, without the conversion to double the exposition
// text needs.
std::string StatusJson(Server& s) {
  using Json = nlohmann::ordered_json;
  const ConnectionStates c = StatesOf(s);
  const UserCounters& u = s.totals.users;
  const ShareTotals& t = s.totals.shares;
  const ShareCounters& share = s.share->counters;
  // Made an array explicitly, because a default Json value is null: a server without links then
  // shows an empty list rather than null.
  Json links = Json::array();
  for (const LinkFigures& f : LinkedServerFigures(s))
    links.push_back({{"name", f.name}, {"lag_ms", f.lag_ms}, {"queued_bytes", f.queued_bytes}});
  // A brace list becomes a JSON object when every element is a pair that starts with a string; one
  // entry without a key would turn its whole section into an array. The uptime check matters
  // because both times are unsigned: a clock set back one second past the start would otherwise
  // show 4294967295 seconds.
  Json status = {
      {"server",
       {{"name", s.settings.alias},
        {"version", kVersion},
        {"build", kBuild},
        {"start_time", s.StartTime},
        {"uptime_seconds", s.NowUnix >= s.StartTime ? s.NowUnix - s.StartTime : 0},
        {"memory_bytes", s.MemoryInUse()}}},
      {"connections",
       {{"logging_in", c.logging_in},
        {"logged_in", c.logged_in},
        {"closing", c.closing},
        {"open_sockets", s.net.open_sockets},
        {"waiting_output", s.net.output.waiting_connections},
        {"send_queue_bytes", s.net.output.queued_bytes}}},
      {"users",
       {{"local", u.local_users},
        {"network", u.total_users},
        {"peak_local", u.peak_local_users},
        {"peak_network", u.peak_total_users}}},
      {"shares",
       {{"local_files", t.LocalFiles},
        {"local_bytes", t.LocalBytes},
        {"network_files", t.NetworkFiles},
        {"network_bytes", t.NetworkBytes}}},
      {"activity",
       {{"logins", s.users->logins.accepted},
        {"login_refusals", LoginRefusals(s)},
        {"searches_local", share.searches_local},
        {"searches_remote", share.searches_remote},
        {"search_results", share.results_local + share.results_outgoing + share.results_incoming},
        {"browses", share.browses + share.browses_forwarded + share.direct_browses},
        {"transfer_introductions", Transfers(s)},
        {"channel_lines", s.chat->counters.channel_lines},
        {"private_messages", s.chat->counters.private_messages},
        {"received_bytes", BytesIn(s)},
        {"sent_bytes", BytesOut(s)},
        {"slow_reader_drops", s.net.counters.slow_reader_drops},
        {"pending_limit_refusals", s.net.counters.pending_limit_refusals}}},
      {"links", {{"up", LinkCount(s)}, {"servers", links}}},
      {"loop",
       {{"passes", s.loop.passes},
        {"mean_pass_ms", MeanMs(s.loop.pass_seconds)},
        {"yield_sleeps", s.loop.yield_sleeps}}},
      {"saves", {{"count", s.loop.save_seconds.count()}, {"failures", SaveFailures(s)}}},
  };
  // Names and texts from outside may hold bytes that are not UTF-8: replaced, never fatal.
  return status.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velkor
