// The query language of a search (command 200): a sequence of clauses such as
// FILENAME CONTAINS "text", MAX_RESULTS n, TYPE word, BITRATE "AT LEAST" "128", LOCAL_ONLY.
// Parsing fills a TSearchStruct; it never fails on a value (a value that is not a number
// takes the clause's default), only on the shape of the query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "share/search_engine.h"

namespace velkor {

// Reads the clauses of `args` (the payload split with SplitArgs) into `q`, which the caller
// has Reset. Keywords compare case-insensitively; the texts of FILENAME CONTAINS and
// EXCLUDES are folded (core/fold.h); other values are used as sent. `local_searcher`
// lets LOCAL / LOCAL_ONLY set `LocalOnly` (a forwarded search consumes the word only).
// False when the query is invalid: a clause lacks arguments, FILENAME is followed by a word
// other than CONTAINS or EXCLUDES, or a word is no clause at all.
bool ParseSearchClauses(const std::vector<std::string>& args, bool local_searcher, TSearchStruct& q);

// The per-search reset with the configured default result count (kept within 16 bits).
void ResetSearch(TSearchStruct& q, int32_t def_search_results);

// Step 7 of a search: the configured cap (`max_search_results`, or for a forwarded search
// `max_remote_search_results`) lowers MaxResults when it is above 0 and smaller.
void CapSearchResults(TSearchStruct& q, int32_t cap);

// BITRATE EQUAL 24 with FREQ EQUAL 16000 are the values the generic share command stores
// for files that are not audio: such a query asks for those files only, so the media
// filters go and only the six non-MP3 categories are searched.
void ApplyNonAudioPlaceholders(TSearchStruct& q);

}  // namespace velkor
