/*
 * Turns a parsed query into words and categories, then looks for matching shares one category at a
 * time. In each category the include word with the fewest stored shares supplies the candidates;
 * the other include words and the exclude words are tested against the candidate's own keyword
 * pairs. Size, media limits and owner are checked next, and the sink has the last word on whether
 * a hit counts. ExtractSearchWords has to fill the two word lists beforehand, and choosing the
 * categories may take words out of `include`.
 */
#include "share/search_engine.h"

#include "core/enums.h"

namespace velkor {
namespace {

// Categories 6..13 by bitrate.
constexpr int kCategoryBitrates[8] = {320, 256, 224, 192, 160, 128, 112, 64};

// -1 stands for types without a single category of their own, kTypeMp3 among them: those are
// chosen by bitrate instead.
int CategoryOfType(int type) {
  switch (type) {
    case kTypeAudio: return 0;
    case kTypeVideo: return 1;
    case kTypeText: return 2;
    case kTypeImage: return 3;
    case kTypeApp: return 4;
    case kTypeCd: return 5;
    default: return -1;
  }
}

bool Holds(uint8_t mode, int32_t wanted, int32_t actual) { return CompareHolds(mode, wanted, actual); }

bool HasRecord(const ShareIndex& index, const TShare& s, KeywordHandle k) {
  // Compares record handles on the share's side: at most 12 pairs to scan, however many shares the
  // keyword has.
  const KeywordPairs pairs = index.Keywords(s);
  const uint32_t* records = pairs.records();
  for (size_t i = 0; i < pairs.size(); ++i)
    if (KeywordPairs::RecordOf(records[i]) == k) return true;
  return false;
}

}  // namespace

void TSearchStruct::Reset(uint16_t default_results) {
  Contains.clear();
  Excludes.clear();
  MaxResults = default_results;
  Type = 0;
  SpeedMode = BitrateMode = FreqMode = SizeMode = DurationMode = 0;
  LocalOnly = AllTypes = ShowSoftware = ShowQueue = 0;
}

void ExtractSearchWords(std::string_view include_text, std::string_view exclude_text, WordList& include,
                        WordList& exclude) {
  include.clear();
  exclude.clear();
  auto walk = [](std::string_view text, auto&& take) {
    size_t pos = 0;
    WordSpan span;
    while (NextWord(text, pos, true, span))
      if (span.length >= static_cast<size_t>(kMinKeywordLength))
        take(Word::Of(text.substr(span.begin, span.length)), span.after_skip);
  };
  // The last mention in this text wins: a word first plain and then marked ends up excluded, and
  // the reverse ends up included. The second walk runs later, so words of the exclude text win
  // over both.
  walk(include_text, [&](const Word& w, bool marked) {
    if (marked) {
      if (FindWord(exclude, w) < 0) exclude.push_back(w);
      RemoveWord(include, w);
    } else {
      if (FindWord(include, w) < 0 && include.size() < static_cast<size_t>(kMaxSearchWords)) include.push_back(w);
      RemoveWord(exclude, w);
    }
  });
  walk(exclude_text, [&](const Word& w, bool) {
    if (FindWord(exclude, w) < 0) exclude.push_back(w);
    RemoveWord(include, w);
  });
}

void ChooseSearchCategories(const ExtensionSets& extensions, const TSearchStruct& q, bool searcher_firewalled,
                            WordList& include, bool (&on)[kShareCategories]) {
  for (bool& b : on) b = false;
  const int typed = CategoryOfType(q.Type);
  if (typed >= 0) {
    on[typed] = true;
  } else if (!q.AllTypes) {
    if (q.Type == kTypeUnknown)
      for (int c = 0; c < 6; ++c) on[c] = true;
    bool named = false;
    for (int i = 0; i < 8; ++i) {
      // Of the bitrate categories, "at least 192" turns on 6 to 9, and 14 for other bitrates.
      // "Equal 192" turns on 9 alone; "equal 200" names no category, so only 14 comes on.
      on[6 + i] = Holds(q.BitrateMode, q.BitrateValue, kCategoryBitrates[i]);
      if (q.BitrateValue == kCategoryBitrates[i]) named = true;
    }
    on[14] = !(q.BitrateMode == kCompareEqual && named);
    // Words that are file extensions of categories 0 to 5 select that category and stop being
    // search words. Going backwards keeps the indexes still to visit valid after an erase.
    for (size_t i = include.size(); i-- > 0;) {
      int c = CategoryOfType(extensions.FileTypeOfExtension(include[i].view()));
      if (c < 0) continue;
      on[c] = true;
      include.erase(include.begin() + static_cast<long>(i));
    }
  }
  if (q.AllTypes) {
    for (int c = 0; c < 6; ++c) on[c] = true;
    for (int c = 6; c < 15; ++c) on[c] = false;
  }
  // The offset categories mirror the first 15, but stay off altogether for a firewalled searcher.
  for (int c = 0; c < 15; ++c) on[c + kFirewalledCategoryOffset] = searcher_firewalled ? false : on[c];
}

int SearchEngine(const ShareIndex& index, const ExtensionSets& extensions, const TSearchStruct& q, WordList& include,
                 const WordList& exclude, const SearchScope& scope, const SearchSink& sink) {
  index.Yield();
  bool on[kShareCategories];
  ChooseSearchCategories(extensions, q, scope.searcher_firewalled, include, on);
  // Taking out extension words can leave no word at all, and then there would be no driver to walk
  // below.
  if (include.empty()) return 0;

  int results = 0;
  uint64_t candidates = 0;
  std::vector<KeywordHandle> must_have, must_not;
  must_have.reserve(include.size());
  must_not.reserve(exclude.size());

  for (int c = 0; c < kShareCategories; ++c) {
    if (!on[c]) continue;
    must_have.clear();
    KeywordHandle driver = kNullHandle;
    bool missing = false;
    for (const Word& w : include) {
      KeywordHandle k = index.LookupKeyword(c, w.view());
      if (k == kNullHandle) {
        // No share of this category is indexed under the word, so none can match all of them.
        missing = true;
        break;
      }
      // With 500, 20 and 90 stored shares, the 20 becomes the driver and the other two go to
      // `must_have`. A tie keeps the earlier word.
      if (driver == kNullHandle || index.Keyword(k).count < index.Keyword(driver).count) {
        if (driver != kNullHandle) must_have.push_back(driver);
        driver = k;
      } else {
        must_have.push_back(k);
      }
    }
    if (missing) continue;
    must_not.clear();
    for (const Word& w : exclude) {
      KeywordHandle k = index.LookupKeyword(c, w.view());
      if (k != kNullHandle) must_not.push_back(k);
    }
    index.Yield();

    const int type = FileTypeOfCategory(c);
    const bool media = type == kTypeMp3 || type == kTypeAudio || type == kTypeVideo;
    const ShareIndex::KeywordRecord& d = index.Keyword(driver);
    for (BlockHandle head : {d.complete, d.incomplete}) {
      for (BlockHandle b = head; b != kNullHandle; b = index.Block(b).Next) {
        const ShareIndex::KeywordBlock& blk = index.Block(b);
        // The candidates of a block lie scattered over the share pool: ask for all their
        // records (one cache line each) before testing the first.
        if (blk.Next != kNullHandle) __builtin_prefetch(&index.Block(blk.Next));
        for (ShareHandle h : blk.slots)
          if (h != kNullHandle) __builtin_prefetch(&index.Share(h));
        // The word tests read each candidate's keyword pairs, which lie apart from its record:
        // ask for them too, once the records are on their way.
        if (!must_have.empty() || !must_not.empty())
          for (ShareHandle h : blk.slots)
            if (h != kNullHandle) __builtin_prefetch(index.Keywords(index.Share(h)).records());
        for (ShareHandle h : blk.slots) {
          if (h == kNullHandle) continue;
          // Yields at candidate 30, 130, 230 and so on, counted across categories and including
          // rejected ones.
          if (++candidates % 100 == 30) index.Yield();
          const TShare& s = index.Share(h);
          if (s.Owner == 0 || s.Owner == scope.searcher_list) continue;
          bool ok = true;
          for (KeywordHandle k : must_have)
            if (!HasRecord(index, s, k)) {
              ok = false;
              break;
            }
          if (!ok) continue;
          for (KeywordHandle k : must_not)
            if (HasRecord(index, s, k)) {
              ok = false;
              break;
            }
          if (!ok) continue;
          // Sizes compare as the unsigned values they are: read as signed 32-bit numbers,
          // files of 2 GiB and more would fail "at least" and pass "at best" every limit.
          if (!CompareHolds(q.SizeMode, q.SizeValue, static_cast<int64_t>(s.Size))) continue;
          // Other file types skip these limits, so a bitrate clause does not shut out texts or
          // images.
          if (media && (!Holds(q.BitrateMode, q.BitrateValue, s.Bitrate) || !Holds(q.FreqMode, q.FreqValue, s.Frequency) ||
                        !Holds(q.DurationMode, q.DurationValue, s.Duration)))
            continue;
          const TShareList* owner = index.List(s.Owner);
          if (owner == nullptr) continue;
          if (!sink(*owner, s)) continue;
          // Only hits the sink accepted count, over all categories together.
          if (++results >= q.MaxResults) return results;
        }
      }
    }
  }
  return results;
}

}  // namespace velkor
