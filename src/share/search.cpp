/*
 * Runs one search from admission to its end message. A local or a remote check first refuses it or
 * splits its arguments; then the clauses are parsed into the shared SearchState, cut into words
 * and run over the index, and each hit is sent as soon as it is found. A local search that still
 * wants results may then go to the linked servers, with PendingSearches counting the end messages
 * they owe. The end message comes last, so a path that stops early must send it through EndSearch,
 * or the searcher is never told that the search is over.
 */
#include "share/search.h"

#include <charconv>
#include <cstdint>

#include "config/message_ids.h"
#include "core/enums.h"
#include "server/server.h"
#include "share/share.h"
#include "core/text.h"
#include "net/link_port.h"
#include "net/commands.h"
#include "share/command_rows.h"
#include "share/search_query.h"
#include "share/share_state.h"
#include "share/transfers.h"
#include "users/users.h"
#include "share/share.h"

namespace velkor {
namespace {

// In English: "Search failed: too many searches are running" and, below, "Search failed: it
// contains no valid words".
constexpr const char* kTooManySearches = "検索失敗: 実行中の検索が多すぎます";
constexpr const char* kNoValidWords = "検索失敗: 有効な単語が含まれていません";

template <typename T>
void AppendNumber(std::string& out, T value) {
  // 24 characters hold the longest 64-bit integer, which takes 20 with its sign; to_chars writes
  // no terminator, so the returned pointer bounds the append.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Who asked, and where its replies go.
struct Searcher {
  TOnlineUser& user;
  TLocalUser* connection;  // null: the search came from another server
  bool moderator;          // sees the owners' addresses
};

void EndSearch(Server& s, const Searcher& who) {
  if (who.connection) {
    who.connection->SendCmd(202, "");
  } else {
    SendToNetworkServer(s, who.user.Server, 8019, who.user.Nick);
  }
}

void Refuse(Server& s, const Searcher& who, const char* text) {
  ReplyError(s, text, true);
  EndSearch(s, who);
}

// "<path>" <checksum> <size> <bitrate> <freq> <duration> <nick> <ip> <speed> [queue] [client]
void BuildResultLine(std::string& line, const TSearchStruct& q, bool moderator, const TShareList& list,
                     const TShare& share, const TOnlineUser& owner) {
  line.clear();
  line += '"';
  line += list.Directory(share);
  line += list.Name(share);
  line += "\" ";
  line += kNoChecksum;
  line += ' ';
  AppendNumber(line, share.Size);
  line += ' ';
  AppendNumber(line, share.Bitrate);
  line += ' ';
  AppendNumber(line, share.Frequency);
  line += ' ';
  AppendNumber(line, share.Duration);
  line += ' ';
  line += owner.Nick;
  line += ' ';
  // Searchers below moderator get 0 here rather than a missing field, so the fields after it keep
  // their places.
  AppendNumber(line, moderator ? owner.IP : 0u);
  line += ' ';
  AppendNumber(line, static_cast<unsigned>(owner.Speed));
  if (q.ShowQueue) {
    line += ' ';
    if (owner.UploadQueue == -1) {
      line += "n/a";
    } else {
      // Uploads running and queued, less the limit: 3 running, 5 queued and a limit of 4 give 4.
      AppendNumber(line, static_cast<int>(owner.Uploads) + owner.UploadQueue - owner.UploadLimit);
    }
  }
  if (q.ShowSoftware) {
    line += ' ';
    line += QuoteArg(owner.Client);
  }
}

// What the result sink needs, behind one pointer so that the sink fits in std::function's
// own storage and a search allocates nothing for it.
struct SinkContext {
  Server& s;
  const Searcher& who;
  SearchState& st;
};

int RunEngine(Server& s, const Searcher& who) {
  SearchState& st = s.share->search;
  if (s.totals.users.local_users == 0 || !s.share->index) return 0;
  SearchScope scope;
  scope.searcher_firewalled = who.user.DataPort == 0;
  if (who.connection && who.connection->SharedFiles) scope.searcher_list = who.connection->SharedFiles->Id();
  SinkContext context{s, who, st};
  // Returns true only when a line went out, because SearchEngine counts those towards MaxResults;
  // an owner without a connection, or whose speed fails the limit, uses up none of it. The
  // captured pointer refers to this stack frame, which is enough as the sink is needed only until
  // the engine returns.
  auto sink = [ctx = &context](const TShareList& list, const TShare& share) {
    TLocalUser* owner_conn = list.Owner();
    if (!owner_conn || !owner_conn->OnlineUser) return false;
    const TOnlineUser& owner = *owner_conn->OnlineUser;
    const TSearchStruct& q = ctx->st.query;
    if (!CompareHolds(q.SpeedMode, q.SpeedValue, owner.Speed)) return false;
    BuildResultLine(ctx->st.line, q, ctx->who.moderator, list, share, owner);
    if (ctx->who.connection) {
      ctx->who.connection->SendCmd(201, ctx->st.line);
    } else {
      SendToNetworkServer(ctx->s, ctx->who.user.Server, 8018, ctx->who.user.Nick + " " + ctx->st.line);
    }
    return true;
  };
  return SearchEngine(*s.share->index, s.share->extensions, st.query, st.include, st.exclude, scope, sink);
}

// Whether the payload, upper-cased, holds `upper` (without copying the payload).
bool ContainsUpperCased(std::string_view text, std::string_view upper) {
  if (upper.size() > text.size()) return false;
  for (size_t i = 0; i + upper.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < upper.size() && UpperChar(text[i + k]) == upper[k]) ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

// Steps 3.1 to 3.8: the checks of a search from a local connection. False: refused (the
// searcher got its 202).
bool AdmitLocalSearch(Server& s, const Searcher& who) {
  TLocalUser& c = *who.connection;
  const Settings& cfg = s.settings;
  if (!cfg.share.allow_share) {
    EndSearch(s, who);
    return false;
  }
  // Only this exact level has to pass these two checks; higher levels skip them.
  if (who.user.Level == kLevelUser) {
    if ((cfg.blocked.winmx_detect() && !c.Has(TLocalUser::kAnsweredPing)) || BelowMinShare(s, c)) {
      EndSearch(s, who);
      return false;
    }
  }
  if (!CheckArgCount(s, 3, true)) {
    EndSearch(s, who);
    return false;
  }
  if (!c.CanTakeResults()) {
    Refuse(s, who, kTooManySearches);
    // With the count at 0, results and ends still to come for an earlier search are dropped by the
    // Deliver functions below.
    c.PendingSearches = 0;
    return false;
  }
  // Attempts refused here are counted as well: with a limit of 5 and five already counted, the
  // next search is refused and raises the count to 6.
  if (c.SearchesThisMinute >= cfg.max_searches_pm) {
    Refuse(s, who, kTooManySearches);
    c.SearchesThisMinute++;
    return false;
  }
  // Linked servers still owe ends for the previous search. This refusal sends the 202 and clears
  // the count, so the next attempt passes this test.
  if (c.PendingSearches >= 1) {
    Refuse(s, who, kTooManySearches);
    c.SearchesThisMinute++;
    c.PendingSearches = 0;
    return false;
  }
  if (!ContainsUpperCased(s.current.cmd.cmd, "FILENAME CONTAINS")) {
    Refuse(s, who, kNoValidWords);
    return false;
  }
  c.SearchesThisMinute++;
  return true;
}

// Steps 4.1 to 4.3: a search another server forwarded for one of its users.
bool AdmitRemoteSearch(Server& s, const Searcher& who) {
  const Settings& cfg = s.settings;
  // A refused search is still answered with an end, since the asking side waits for one from each
  // linked server (DeliverRemoteSearchEnd).
  if (!cfg.share.allow_share || cfg.disable_remote_search || s.totals.shares.LocalFiles == 0 ||
      (cfg.drop_search_results && LinkCongested(s, who.user.Server))) {
    EndSearch(s, who);
    return false;
  }
  SplitArgs(s.current.cmd.cmd, s.current.args);
  return true;
}

}  // namespace

void SearchRequest(Server& s) {
  s.PositionMarker = 1;
  const Searcher who{*s.current.user, s.current.connection, s.current.user->Level >= kLevelModerator};
  if (who.user.Level == kLevelLeech) {
    EndSearch(s, who);
    return;
  }
  if (who.connection ? !AdmitLocalSearch(s, who) : !AdmitRemoteSearch(s, who)) return;

  s.PositionMarker = 2;
  SearchState& st = s.share->search;
  TSearchStruct& q = st.query;
  ResetSearch(q, s.settings.def_search_results);
  if (!ParseSearchClauses(s.current.args, who.connection != nullptr, q)) {
    EndSearch(s, who);
    return;
  }
  ExtractSearchWords(q.Contains, q.Excludes, st.include, st.exclude);
  if (st.include.empty()) {
    if (who.connection) ReplyError(s, kNoValidWords, true);
    EndSearch(s, who);
    return;
  }
  CapSearchResults(q, who.connection ? s.settings.max_search_results : s.settings.max_remote_search_results);
  ApplyNonAudioPlaceholders(q);
  s.net.traffic.searches_minute++;
  ShareCounters& counters = s.share->counters;
  (who.connection ? counters.searches_local : counters.searches_remote)++;
  s.Yield();

  s.PositionMarker = 3;
  int results = 0;
  // A hub does not search its own shares, but still goes on to forward the search below.
  if (!s.settings.network_hub && s.settings.share.allow_share) results = RunEngine(s, who);
  (who.connection ? counters.results_local : counters.results_outgoing) += static_cast<uint64_t>(results);

  s.PositionMarker = 4;
  if (s.settings.log.search) {
    s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clSearch),
                   s.messages.Msg5(who.connection ? msg::SEARCHLOG3 : msg::SEARCHLOG4, who.user.Nick,
                                   who.user.Client, s.current.cmd.cmd, std::to_string(results)));
  }
  // A search that came from another server ends here and is not passed on, so it cannot circulate
  // between linked servers.
  if (!who.connection) {
    EndSearch(s, who);
    return;
  }
  TLocalUser& c = *who.connection;
  c.SearchTick = s.NowTick;
  c.PendingSearches = 0;
  // Every linked server is asked as long as one link takes search traffic; the far end of a
  // congested link sheds the search and answers for the servers behind it.
  const int links = LinkCount(s);
  // In these cases no other server will be asked, so the end is due now.
  if (results >= q.MaxResults || links < 1 || q.LocalOnly || OpenLinks(s) == 0) {
    EndSearch(s, who);
    return;
  }
  if (ForwardToServers(s, 200, who.user.Nick, s.current.cmd.cmd) < 1) {
    EndSearch(s, who);
    return;
  }
  // One end is awaited per link: with 3 links, two ends bring the count down to 1 and the third
  // sends the 202.
  c.PendingSearches = static_cast<uint16_t>(links);
  counters.searches_forwarded++;
}

void Handler_Search(Server& s) { SearchRequest(s); }

void DeliverRemoteSearchResult(Server& s, std::string_view nick, const std::string& result) {
  TLocalUser* c = FindLocalUser(s, nick);
  // A count of 0 means the searcher was already told that the search ended, so late lines are
  // dropped.
  if (!c || c->PendingSearches == 0) return;
  c->SendCmd(201, result);
  s.share->counters.results_incoming++;
}

void DeliverRemoteSearchEnd(Server& s, std::string_view nick) {
  TLocalUser* c = FindLocalUser(s, nick);
  if (!c || c->PendingSearches == 0) return;
  if (--c->PendingSearches == 0) c->SendCmd(202, "");
}

std::span<const CommandRow> SearchCommands() {
  // Static, because the returned span points at the table and is used after the call.
  static constexpr CommandRow kRows[] = {
      {200, Handler_Search, kFromAnywhere, true},
  };
  return kRows;
}

}  // namespace velkor
