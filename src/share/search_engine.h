// The search core: the parameters of a search, the include and exclude word lists of a
// query, and the engine that walks the keyword index. It visits only the shares of the
// rarest include word of each chosen category; every other include word costs a scan of
// the candidate's (at most 12) keyword records.
//
// The engine applies every test it can make from the index and the share records; what
// depends on the owner's connection (its link speed) and the result line itself belong to
// the caller's sink. Parsing the query and the replies are the search command's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "share/extensions.h"
#include "share/keywords.h"
#include "share/share_list.h"
#include "share/words.h"

namespace velkor {

inline constexpr int kMaxSearchWords = 8;

struct TSearchStruct {
  std::string Contains;  // include words, each followed by a blank, folded (core/fold.h)
  std::string Excludes;  // exclude words, the same
  uint16_t MaxResults = 0;
  int32_t Type = 0;  // FileType code from TYPE: 0 MP3 ... 6 text, 255 any other word
  uint8_t SpeedMode = 0, SpeedValue = 0;
  uint8_t BitrateMode = 0;
  uint16_t BitrateValue = 0;
  uint8_t FreqMode = 0;
  int32_t FreqValue = 0;
  uint8_t SizeMode = 0;
  int64_t SizeValue = 0;
  uint8_t DurationMode = 0;
  int32_t DurationValue = 0;
  uint8_t LocalOnly = 0;
  uint8_t AllTypes = 0;  // the six non-MP3 categories only
  uint8_t ShowSoftware = 0;
  uint8_t ShowQueue = 0;

  // The per-search reset: texts emptied, `MaxResults` to the default, `Type` 0, modes and
  // flags cleared. Values keep what they were (mode 0 means no filter).
  void Reset(uint16_t default_results);
};

// The include list (at most 8 words) and the exclude list of a query. In the include
// text, a word after extra skipped characters (a second blank, a "-") is an exclude word.
void ExtractSearchWords(std::string_view include_text, std::string_view exclude_text, WordList& include,
                        WordList& exclude);

// Who searches.
struct SearchScope {
  bool searcher_firewalled = false;  // the searcher's data port is 0: firewalled owners are skipped
  uint32_t searcher_list = 0;        // Id of the searcher's own share list, whose files are skipped (0: none)
};

// Receives every candidate that passed the index's tests, with its owner's list. Returns
// true when it sent a result line (counted toward MaxResults), false to reject the
// candidate (owner's link speed, ...). It must not change the index.
using SearchSink = std::function<bool(const TShareList& owner, const TShare& share)>;

// Runs the search; returns the number of results sent. `include` loses the words that
// named a file type (they became categories). The caller skips the engine when no local
// user is online.
int SearchEngine(const ShareIndex& index, const ExtensionSets& extensions, const TSearchStruct& query,
                 WordList& include, const WordList& exclude, const SearchScope& scope, const SearchSink& sink);

// The categories a query searches (30 flags); may remove type words from `include`.
void ChooseSearchCategories(const ExtensionSets& extensions, const TSearchStruct& query, bool searcher_firewalled,
                            WordList& include, bool (&on)[kShareCategories]);

}  // namespace velkor
