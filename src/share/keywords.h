// The keyword index (`db_keywords`): maps a keyword of a share category to the shares
// that carry it, so that a search walks only the shares of its rarest word.
//
// Structure: 30 x 40 x 15 buckets ([category][first-character index][length - 2]), each
// with a count and a newest-first list of keyword records; a keyword record keeps its
// shares in 13-slot blocks, full blocks in `complete`, the others in `incomplete`. At most
// KeywordCap shares are stored per record; more are only counted in `total`. First-character
// indexes 0..38 are the ASCII word-start characters; 39 holds every keyword that begins
// with a non-ASCII letter or digit (share/words.h).
// Look-ups go through a hash table keyed by category and keyword text, so they cost the
// same however long a bucket list grows; the bucket lists and counts are kept as well
// (diagnostics and the link layer read them).
//
// Ownership: the index owns the keyword records, the blocks, the share record pool (whose
// records each `TShareList` creates and releases for its own shares), the ignored
// directories and the blocked patterns. It keeps a registry of the live share lists so a
// share's `Owner` id leads to its list. Share lists must not outlive their index.
//
// Threading: worker thread only, no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "share/block_list.h"
#include "share/dirs.h"
#include "share/handle_table.h"
#include "share/pool.h"
#include "share/share_record.h"
#include "share/words.h"

namespace velkor {

class TShareList;

// What the index needs from the server: the cooperative pause of long loops and the error
// log writer. Both may be left empty.
struct ShareIndexHooks {
  std::function<void()> yield;
  std::function<void(const std::string&)> log_error;
};

class ShareIndex {
 public:
  static constexpr int kCategories = 30;
  static constexpr int kFirstChars = kFirstCharIndexes;  // 40
  static constexpr int kLengths = kMaxKeywordLength - kMinKeywordLength + 1;  // 15
  static constexpr int kBucketCount = kCategories * kFirstChars * kLengths;  // 18 000
  static constexpr int32_t KeywordCap = 8000;
  static constexpr int kBlockSlots = 13;

  struct Bucket {
    int32_t count = 0;  // keyword records in the bucket
    KeywordHandle head = kNullHandle;
  };

  struct KeywordRecord {
    int32_t count;      // shares stored in the blocks
    int32_t total;      // shares carrying the keyword, also those the cap kept out
    int32_t available;  // free slots in the blocks of `incomplete`
    KeywordHandle Prev, Next;  // bucket list
    BlockHandle complete, incomplete;
    uint32_t hash;  // of category and text, for the look-up table
    uint8_t Length;
    uint8_t Category;
    char keyword[kMaxKeywordLength];

    std::string_view Keyword() const { return std::string_view(keyword, Length); }
  };

  struct KeywordBlock {
    ShareHandle slots[kBlockSlots];  // 0 = empty
    BlockHandle Prev, Next;
    uint8_t Used;
  };

  explicit ShareIndex(ShareIndexHooks hooks = {});
  ~ShareIndex();
  ShareIndex(const ShareIndex&) = delete;
  ShareIndex& operator=(const ShareIndex&) = delete;

  // --- buckets and keyword records ---
  // Bucket of a keyword in a category, or -1 when the category is not 0..29, the length not
  // 2..16 or the first character not one a word may begin with.
  static int BucketOf(int category, std::string_view keyword);
  const Bucket& GetBucket(int bucket) const { return buckets_[bucket]; }
  // Walks the bucket list from its head (the look-up table is the fast path).
  KeywordHandle FindKeyword(int bucket, std::string_view text) const;
  KeywordHandle CreateKeyword(int bucket, int category, std::string_view text);
  // The keyword record of a category, or 0. Used by searches.
  KeywordHandle LookupKeyword(int category, std::string_view text) const;

  const KeywordRecord& Keyword(KeywordHandle k) const { return keywords_[k]; }
  const KeywordBlock& Block(BlockHandle b) const { return blocks_[b]; }

  // Stores a share under a keyword: the block that holds it, or 0 when the cap kept it
  // out (then it is only counted in `total`) or the record was found inconsistent (then
  // nothing is counted and `counted`, when given, is set to false).
  BlockHandle KWList_AddShare(KeywordHandle k, ShareHandle s, bool* counted = nullptr);
  // Takes a share out of a keyword record (block 0: it was only counted); deletes the
  // record when neither stored nor counted shares are left.
  void KWList_DeleteShare(KeywordHandle k, BlockHandle b, ShareHandle s);

  // --- shares ---
  // Up to 12 keywords of a shared path, folded (core/fold.h): one from the extension, then
  // the name, then the parent directory (unless it is an ignored directory).
  void ExtractShareKeywords(std::string_view path, WordList& out) const;
  // Enters a share under the keywords of `source` in `category`. False (nothing indexed)
  // when the path gives no keyword or a blocked pattern matches.
  bool IndexShare(std::string_view source, int category, ShareHandle s);
  // Takes a share out of every keyword record it is in.
  void UnindexShare(ShareHandle s);

  // Where the share is stored: one pair per keyword, in the order of its keywords.
  KeywordPairs Keywords(const TShare& s) const {
    return KeywordPairs(pairs_.Get(s.Keywords), s.Keywords == kNullHandle ? 0 : s.KeywordCount);
  }

  // The share record pool. A new record is zeroed.
  ShareHandle NewShare() { return shares_.Allocate(); }
  void ReleaseShare(ShareHandle s) { shares_.Release(s); }
  TShare& Share(ShareHandle s) { return shares_[s]; }
  const TShare& Share(ShareHandle s) const { return shares_[s]; }

  // --- share lists ---
  uint32_t RegisterList(TShareList* list);
  void UnregisterList(uint32_t id);
  // The live list of an owner id; null for 0 or an id no longer in use.
  const TShareList* List(uint32_t id) const { return id < lists_.size() ? lists_[id] : nullptr; }

  // --- settings and services ---
  IgnoredDirs& ignored_dirs() { return ignored_dirs_; }
  const IgnoredDirs& ignored_dirs() const { return ignored_dirs_; }
  BlockList& block_list() { return block_list_; }
  const BlockList& block_list() const { return block_list_; }
  void Yield() const {
    if (hooks_.yield) hooks_.yield();
  }
  void LogError(const std::string& text) const {
    if (hooks_.log_error) hooks_.log_error(text);
  }

  // --- usage ---
  size_t KeywordsInUse() const { return keywords_.InUse(); }
  size_t BlocksInUse() const { return blocks_.InUse(); }
  size_t SharesInUse() const { return shares_.InUse(); }
  // Sum of the bucket counts (equals KeywordsInUse).
  int64_t BucketTotal() const;
  // Bytes held by the index: buckets, pools, look-up table (not the lists' own texts).
  size_t MemoryBytes() const;

 private:
  static uint32_t KeyHash(int category, std::string_view text);
  KeywordHandle FindOrCreate(int bucket, int category, const Word& w);
  void DeleteKeyword(KeywordHandle k);
  void PushFront(BlockHandle& head, BlockHandle b);
  void Unlink(BlockHandle& head, BlockHandle b);

  ShareIndexHooks hooks_;
  std::vector<Bucket> buckets_;
  HandlePool<KeywordRecord> keywords_;
  HandlePool<KeywordBlock> blocks_;
  HandlePool<TShare> shares_;
  // The shares' keyword pairs (share_record.h), each share's run at its own length.
  RunPool<uint32_t, 2 * kMaxShareKeywords> pairs_;
  HandleTable lookup_;  // (category, text) -> keyword record
  std::vector<TShareList*> lists_;
  std::vector<uint32_t> free_list_ids_;
  IgnoredDirs ignored_dirs_;
  BlockList block_list_;
  WordList scratch_words_;
  mutable std::string scratch_text_;
};

}  // namespace velkor
