// The search command (200): its refusals, the query, the run of the search core over the
// keyword index, the result lines (201) and the end of search (202), and the part of a
// search that other servers answer (their results 8018 and ends 8019 come back through
// the link layer, which calls DeliverRemoteSearchResult / DeliverRemoteSearchEnd of
// share/share.h).
//
// Threading: worker thread only.
#pragma once

#include <string>
#include <string_view>

#include "share/search_engine.h"
#include "share/words.h"

namespace velkor {

class Server;

// The Server's search scratch: the parameters of the search being run and buffers that
// keep their capacity from one search to the next, so a search allocates little.
// (A value field keeps what the last search set; its mode says whether it is used.)
struct SearchState {
  TSearchStruct query;
  WordList include;
  WordList exclude;
  std::string line;  // the result line being built
};

// Command 200 from the current sender (a local client or a user of a linked server).
void SearchRequest(Server& s);
void Handler_Search(Server& s);


}  // namespace velkor
