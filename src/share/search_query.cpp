/*
 * Turns the words of a search command into the filters of a TSearchStruct. Each keyword is looked
 * up in a table that also gives its argument count, so one loop can check, read and step over the
 * clauses. The struct carries all state between the functions: it is reset first, then filled, and
 * the result cap and the placeholder test work on the parsed values, so they belong after parsing.
 */
#include "share/search_query.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/enums.h"
#include "core/fold.h"
#include "core/text.h"
#include "share/extensions.h"

namespace velkor {
namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Values out of a field's range saturate instead of wrapping: a request for 70 000
// results must not turn into a request for 4 464, nor SPEED 300 into SPEED 44.
int32_t ClampInt32(int64_t v) {
  return static_cast<int32_t>(Clamp(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

enum class Clause {
  kFilename,
  kMaxResults,
  kType,
  kSpeed,
  kBitrate,
  kFreq,
  kSize,
  kDuration,
  kLocal,
  kShowSoftware,
  kShowQueue,
  kIgnored,
};

struct ClauseWord {
  std::string_view word;
  Clause clause;
  int args;  // arguments after the keyword
};

// Several spellings may share one clause. The count must match what the parser's case reads, since
// it decides both the bounds check and the step to the next keyword.
constexpr ClauseWord kClauses[] = {
    {"FILENAME", Clause::kFilename, 2},      {"MAX_RESULTS", Clause::kMaxResults, 1},
    {"TYPE", Clause::kType, 1},              {"LINESPEED", Clause::kSpeed, 2},
    {"BITRATE", Clause::kBitrate, 2},        {"FREQ", Clause::kFreq, 2},
    {"SIZE", Clause::kSize, 2},              {"FILESIZE", Clause::kSize, 2},
    {"DURATION", Clause::kDuration, 2},      {"LOCAL", Clause::kLocal, 0},
    {"LOCAL_ONLY", Clause::kLocal, 0},       {"SHOW_SOFTWARE", Clause::kShowSoftware, 0},
    {"SHOW_QUEUE", Clause::kShowQueue, 0},   {"WMA-FILE", Clause::kIgnored, 0},
    {"WMA_FILE", Clause::kIgnored, 0},
};

const ClauseWord* FindClause(std::string_view word) {
  for (const ClauseWord& c : kClauses)
    if (SameText(word, c.word)) return &c;
  return nullptr;
}

// The blank keeps the last word of one clause apart from the first word of the next when FILENAME
// is repeated.
void AppendFoldedWithBlank(std::string& to, std::string_view text) {
  AppendFolded(text, to);
  to.push_back(' ');
}

}  // namespace

void ResetSearch(TSearchStruct& q, int32_t def_search_results) {
  q.Reset(static_cast<uint16_t>(Clamp(def_search_results, 0, 65535)));
}

bool ParseSearchClauses(const std::vector<std::string>& args, bool local_searcher, TSearchStruct& q) {
  const size_t n = args.size();
  size_t i = 0;
  while (i < n) {
    const ClauseWord* c = FindClause(args[i]);
    if (c == nullptr) return false;
    // i is below n here, so the unsigned subtraction cannot wrap. On this or a later failure q
    // keeps what earlier clauses wrote.
    if (n - i - 1 < static_cast<size_t>(c->args)) return false;
    const std::string* a1 = c->args >= 1 ? &args[i + 1] : nullptr;
    const std::string* a2 = c->args >= 2 ? &args[i + 2] : nullptr;
    switch (c->clause) {
      case Clause::kFilename:
        if (SameText(*a1, "CONTAINS")) {
          AppendFoldedWithBlank(q.Contains, *a2);
        } else if (SameText(*a1, "EXCLUDES")) {
          AppendFoldedWithBlank(q.Excludes, *a2);
        } else {
          return false;
        }
        break;
      case Clause::kMaxResults:
        // A negative count asks for nothing sensible; it keeps the value like any other
        // text that is no count.
        if (auto v = ParseInt(*a1); v && *v >= 0) q.MaxResults = static_cast<uint16_t>(Clamp(*v, 0, 65535));
        break;
      case Clause::kType:
        q.Type = FileTypeOfName(*a1);
        break;
      case Clause::kSpeed:
        q.SpeedMode = ParseCompare(*a1);
        q.SpeedValue = static_cast<uint8_t>(Clamp(ParseIntDef(*a2, 0), 0, 255));
        break;
      case Clause::kBitrate: {
        int64_t v = ParseIntDef(*a2, 0);
        // A bitrate of 0, sent or from text that is no number, becomes 24, the value
        // ApplyNonAudioPlaceholders tests for.
        if (v == 0) v = 24;
        q.BitrateMode = ParseCompare(*a1);
        q.BitrateValue = static_cast<uint16_t>(Clamp(v, 0, 65535));
        break;
      }
      case Clause::kFreq:
        q.FreqMode = ParseCompare(*a1);
        q.FreqValue = ClampInt32(ParseIntDef(*a2, 16000));
        break;
      case Clause::kSize:
        q.SizeMode = ParseCompare(*a1);
        q.SizeValue = ParseIntDef(*a2, 0);
        break;
      case Clause::kDuration:
        q.DurationMode = ParseCompare(*a1);
        q.DurationValue = ClampInt32(ParseIntDef(*a2, 0));
        break;
      case Clause::kLocal:
        if (local_searcher) q.LocalOnly = 1;
        break;
      case Clause::kShowSoftware:
        q.ShowSoftware = 1;
        break;
      case Clause::kShowQueue:
        q.ShowQueue = 1;
        break;
      case Clause::kIgnored:
        break;
    }
    // Steps over the keyword and its arguments: FILENAME at 0 puts the next keyword at 3.
    i += 1 + static_cast<size_t>(c->args);
  }
  return true;
}

void CapSearchResults(TSearchStruct& q, int32_t cap) {
  // The cast cannot lose bits, because cap is positive and below a 16-bit value.
  if (cap > 0 && cap < q.MaxResults) q.MaxResults = static_cast<uint16_t>(cap);
}

void ApplyNonAudioPlaceholders(TSearchStruct& q) {
  // Defaults count as well: an equal bitrate of 0 with an equal frequency that is no number
  // arrives here as 24 and 16000. The duration filter is dropped too, while size and speed filters
  // stay.
  if (q.BitrateMode == kCompareEqual && q.BitrateValue == 24 && q.FreqMode == kCompareEqual && q.FreqValue == 16000) {
    q.BitrateMode = q.FreqMode = q.DurationMode = 0;
    q.AllTypes = 1;
  }
}

}  // namespace velkor
