// The share subsystem's part of the Server: the keyword index (which also holds the blocked
// patterns and the ignored directories), the extension sets built from the configuration,
// and the glue between a connection's share list and its counters.
//
// Ownership: `ShareState::index` is created on first use (loading "block" and "dirs" at
// worker creation, or InitKeywords) and destroyed by FreeKeywords after every share list has
// been dropped. Share lists belong to their connections (`TLocalUser::SharedFiles`); the
// Server destroys the connections (the users state) before its ShareState, so that the index
// outlives them.
//
// Threading: worker thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "share/extensions.h"
#include "share/keywords.h"
#include "share/search.h"
#include "share/share_list.h"

namespace velkor {

class Server;
class TLocalUser;

// What searching and browsing count since the start, for the operator's monitoring.
struct ShareCounters {
  uint64_t searches_local = 0;   // searches of local users run here
  uint64_t searches_remote = 0;  // searches linked servers sent for their users
  uint64_t searches_forwarded = 0;  // local searches passed on to the linked servers
  uint64_t results_local = 0;     // this server's results for local users
  uint64_t results_outgoing = 0;  // this server's results for linked servers' users
  uint64_t results_incoming = 0;  // linked servers' results delivered to local users
  uint64_t browses = 0;            // share lists of local users sent (211)
  uint64_t browses_forwarded = 0;  // 211 passed on to the target's server
  uint64_t direct_browses = 0;     // 640 passed to a local user
};

// Buffers of the share commands, kept from one file to the next (their capacity is what
// they are for; what they hold is the current file's only).
struct ShareScratch {
  std::string path;       // the shared path
  std::string file_text;  // the file text of a "|||" path
  std::string payload;    // a folder command's payload, which `args` point into
  std::vector<std::string_view> args;
};

struct ShareState {
  std::unique_ptr<ShareIndex> index;  // db_keywords
  ExtensionSets extensions;           // by file type code 0..6
  SearchState search;                 // the search being run and its reusable buffers
  ShareCounters counters;
  ShareScratch scratch;
};

// The server's keyword index, created (empty, with the server's yield and error log) when
// it does not exist yet.
ShareIndex& KeywordIndex(Server& s);

// The connection's share list, created (empty, owned by the connection) when it has none.
TShareList& SharedFilesOf(Server& s, TLocalUser& c);

// The per-user counters of a connection (SharedCount of its online record, TypeCounts and
// SharedBytes of the connection) as one value, and back. A connection without an online
// record keeps SharedCount 0.
TShareCounts CountsOf(const TLocalUser& c);
void StoreCounts(TLocalUser& c, const TShareCounts& counts);

// Whether a plain user's share is below the minimum (min_share files or min_share_size
// bytes) that searching and browsing require. Friends and levels above User are never
// below; neither is a remote user (its share is not known here).
bool BelowMinShare(const Server& s, const TLocalUser& c);

// Whether the nickname is in the server's friends list (case-insensitive) and registered;
// an unregistered name proves nothing about who uses it.
bool InFriendsList(const Server& s, std::string_view nick);

}  // namespace velkor
