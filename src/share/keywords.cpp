/*
 * Keeps the index from keywords to shares. IndexShare cuts a path into words, finds or creates a
 * record for each word in the share's category, and puts the share into one of that record's
 * blocks. The share remembers its records and blocks in a run of its own, which UnindexShare walks
 * to take it out again. A record hangs both in its bucket's chain and in the hash table, so
 * creation and deletion must change both.
 */
#include "share/keywords.h"

#include <algorithm>
#include <cstring>

#include "core/fold.h"

namespace velkor {
namespace {

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// A keyword of at most 16 bytes as two words, zero after its end: keyword records and word
// lists keep their texts in 16-byte arrays padded with zeros, so that hashing and comparing
// a keyword take two loads and no call.
struct PaddedKey {
  uint64_t lo = 0, hi = 0;
  size_t len = 0;

  static PaddedKey OfPadded(const char (&text)[kMaxKeywordLength], size_t len) {
    PaddedKey k;
    std::memcpy(&k.lo, text, 8);
    std::memcpy(&k.hi, text + 8, 8);
    k.len = len;
    return k;
  }
  // A text over 16 bytes is packed cut but keeps its real length, so it matches no record.
  static PaddedKey Of(std::string_view text) {
    char padded[kMaxKeywordLength] = {};
    std::memcpy(padded, text.data(), std::min<size_t>(text.size(), kMaxKeywordLength));
    return OfPadded(padded, text.size());
  }
  // The category is part of the hash, so one word in two categories has two records. Category and
  // length share one number: category 9 with length 4 gives 9 * 256 + 4 = 2308.
  uint32_t Hash(int category) const {
    uint64_t h = (lo ^ (static_cast<uint64_t>(category) << 8 | len)) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ hi) * 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
  }
  bool Matches(const ShareIndex::KeywordRecord& r) const {
    return r.Length == len && PaddedKey::OfPadded(r.keyword, r.Length).Same(*this);
  }
  bool Same(const PaddedKey& o) const { return lo == o.lo && hi == o.hi; }
};

}  // namespace

ShareIndex::ShareIndex(ShareIndexHooks hooks) : hooks_(std::move(hooks)), buckets_(kBucketCount) {
  lists_.push_back(nullptr);  // id 0: no owner
  scratch_words_.reserve(kMaxShareKeywords);
}

ShareIndex::~ShareIndex() = default;

// Numbers the buckets by category, then first character, then length. Category 0, first-character
// index 2 and the shortest length give bucket 2 * kLengths. The result is -1 when any of the three
// is out of range, and callers must test for it before indexing.
int ShareIndex::BucketOf(int category, std::string_view keyword) {
  if (category < 0 || category >= kCategories) return -1;
  if (keyword.size() < static_cast<size_t>(kMinKeywordLength) || keyword.size() > static_cast<size_t>(kMaxKeywordLength))
    return -1;
  int first = FirstCharIndex(keyword);
  if (first < 0) return -1;
  return (category * kFirstChars + first) * kLengths + static_cast<int>(keyword.size()) - kMinKeywordLength;
}

uint32_t ShareIndex::KeyHash(int category, std::string_view text) { return PaddedKey::Of(text).Hash(category); }

// Walks the bucket's chain. The category is not compared, because the bucket number already fixes
// it.
KeywordHandle ShareIndex::FindKeyword(int bucket, std::string_view text) const {
  if (bucket < 0 || bucket >= kBucketCount) return kNullHandle;
  for (KeywordHandle k = buckets_[bucket].head; k != kNullHandle; k = keywords_[k].Next) {
    const KeywordRecord& r = keywords_[k];
    if (r.Length == text.size() && r.Keyword() == text) return k;
  }
  return kNullHandle;
}

// Does not look for an existing record, so the caller must have searched first, and `bucket` must
// be valid. The hash is kept in the record because DeleteKeyword needs it to find the table entry.
KeywordHandle ShareIndex::CreateKeyword(int bucket, int category, std::string_view text) {
  KeywordHandle k = keywords_.Allocate();
  KeywordRecord& r = keywords_[k];
  r.Length = static_cast<uint8_t>(std::min<size_t>(text.size(), kMaxKeywordLength));
  std::memcpy(r.keyword, text.data(), r.Length);
  r.Category = static_cast<uint8_t>(category);
  r.hash = KeyHash(category, r.Keyword());
  Bucket& bk = buckets_[bucket];
  r.Next = bk.head;
  if (bk.head != kNullHandle) keywords_[bk.head].Prev = k;
  bk.head = k;
  ++bk.count;
  lookup_.Insert(r.hash, k);
  return k;
}

KeywordHandle ShareIndex::LookupKeyword(int category, std::string_view text) const {
  // The bucket number serves only to refuse impossible keywords; the search itself goes through
  // the hash table.
  if (BucketOf(category, text) < 0) return kNullHandle;
  const PaddedKey key = PaddedKey::Of(text);
  return lookup_.Find(key.Hash(category), [&](uint32_t k) {
    const KeywordRecord& r = keywords_[k];
    return r.Category == category && key.Matches(r);
  });
}

KeywordHandle ShareIndex::FindOrCreate(int bucket, int category, const Word& w) {
  const PaddedKey key = PaddedKey::OfPadded(w.text, w.len);
  const KeywordHandle k = lookup_.Find(key.Hash(category), [&](uint32_t k) {
    const KeywordRecord& r = keywords_[k];
    return r.Category == category && key.Matches(r);
  });
  return k != kNullHandle ? k : CreateKeyword(bucket, category, w.view());
}

// Overwrites both links of `b`, so the block must not be on a list at this point.
void ShareIndex::PushFront(BlockHandle& head, BlockHandle b) {
  KeywordBlock& blk = blocks_[b];
  blk.Prev = kNullHandle;
  blk.Next = head;
  if (head != kNullHandle) blocks_[head].Prev = b;
  head = b;
}

// `head` must belong to the list that holds `b`; it moves only when `b` is the first block.
void ShareIndex::Unlink(BlockHandle& head, BlockHandle b) {
  KeywordBlock& blk = blocks_[b];
  if (blk.Prev != kNullHandle)
    blocks_[blk.Prev].Next = blk.Next;
  else if (head == b)
    head = blk.Next;
  if (blk.Next != kNullHandle) blocks_[blk.Next].Prev = blk.Prev;
  blk.Prev = blk.Next = kNullHandle;
}

// Returns the block that took the share, or null when no block did. `counted` tells the two null
// cases apart: true means the share was added to `total` only, false means nothing changed.
BlockHandle ShareIndex::KWList_AddShare(KeywordHandle k, ShareHandle s, bool* counted) {
  KeywordRecord& r = keywords_[k];
  if (counted) *counted = true;
  // The cap stops new blocks, not the filling of those already there. A block opened at KeywordCap
  // - 1 is still filled, so `count` can reach KeywordCap - 1 + kBlockSlots.
  if (r.count >= KeywordCap && r.available == 0) {
    ++r.total;
    return kNullHandle;
  }
  if (r.available >= 1) {
    if (r.incomplete == kNullHandle) {
      LogError("Warning: KWList_AddShare(): result->incomplete==NULL while keyword->availabe=" +
               std::to_string(r.available) + ". Please report this error to developers!!!");
      if (counted) *counted = false;
      return kNullHandle;
    }
    BlockHandle b = r.incomplete;
    KeywordBlock& blk = blocks_[b];
    for (int i = 0; i < kBlockSlots; ++i) {
      if (blk.slots[i] != kNullHandle) continue;
      blk.slots[i] = s;
      --r.available;
      ++blk.Used;
      ++r.total;
      ++r.count;
      // Full blocks leave the incomplete list, so that its head has a free slot for the next
      // share.
      if (blk.Used == kBlockSlots) {
        Unlink(r.incomplete, b);
        PushFront(r.complete, b);
      }
      return b;
    }
    LogError("Warning: KWList_AddShare(): cannot find empty item. Please report this error to developers!!!");
  }
  BlockHandle b = blocks_.Allocate();
  KeywordBlock& blk = blocks_[b];
  blk.slots[0] = s;
  blk.Used = 1;
  PushFront(r.incomplete, b);
  r.available += kBlockSlots - 1;
  ++r.total;
  ++r.count;
  return b;
}

// `b` must be what KWList_AddShare returned for this share; null takes back a share that was only
// counted. The record may be deleted here, so `k` must not be used afterwards without a new
// look-up.
void ShareIndex::KWList_DeleteShare(KeywordHandle k, BlockHandle b, ShareHandle s) {
  KeywordRecord& r = keywords_[k];
  if (b == kNullHandle) {
    --r.total;
  } else {
    KeywordBlock& blk = blocks_[b];
    int slot = -1;
    for (int i = 0; i < kBlockSlots; ++i)
      if (blk.slots[i] == s) {
        slot = i;
        break;
      }
    if (slot < 0) {
      LogError("Warning: KWList_DeleteShare(): cannot find item. Please report this error to developers!!!");
      return;
    }
    // Read before `Used` drops, since it tells which of the two lists holds the block.
    const bool was_full = blk.Used == kBlockSlots;
    blk.slots[slot] = kNullHandle;
    --blk.Used;
    --r.total;
    --r.count;
    ++r.available;
    if (was_full) {
      Unlink(r.complete, b);
      PushFront(r.incomplete, b);
      return;
    }
    if (blk.Used > 0) return;
    // An empty block takes its free slots with it. Its last share left kBlockSlots - 1 of them in
    // `available`, the removal added one, and now all kBlockSlots go.
    r.available -= kBlockSlots;
    Unlink(r.incomplete, b);
    blocks_.Release(b);
  }
  // `total` must be zero too: shares that were only counted still name this record in their runs.
  if (r.count == 0 && r.total == 0) DeleteKeyword(k);
}

void ShareIndex::DeleteKeyword(KeywordHandle k) {
  KeywordRecord& r = keywords_[k];
  int bucket = BucketOf(r.Category, r.Keyword());
  if (bucket >= 0) {
    Bucket& bk = buckets_[bucket];
    if (r.Prev != kNullHandle)
      keywords_[r.Prev].Next = r.Next;
    else if (bk.head == k)
      bk.head = r.Next;
    if (r.Next != kNullHandle) keywords_[r.Next].Prev = r.Prev;
    --bk.count;
  }
  for (BlockHandle* head : {&r.complete, &r.incomplete}) {
    // The head moves on before the block is released, because the link to the next one lies in the
    // block itself.
    while (*head != kNullHandle) {
      BlockHandle b = *head;
      *head = blocks_[b].Next;
      blocks_.Release(b);
    }
  }
  // The hash is read from the record, so the table entry must go before the record is released.
  lookup_.Erase(r.hash, k);
  keywords_.Release(k);
}

// Takes words from the extension, the file name and its parent folder, in that order:
// "c:\music\live\sunrise.mp3" gives "mp3", "sunrise" and "live". A path without a separator has no
// name part here and gives no words. In "music\song.mp3" no separator precedes "music", so the
// folder is left out.
void ShareIndex::ExtractShareKeywords(std::string_view path, WordList& out) const {
  out.clear();
  if (path.size() <= 4) return;
  std::string& folded = scratch_text_;
  folded.clear();
  AppendFolded(path, folded);
  std::string_view rest = folded;

  std::string_view ext;
  // Folding may have shortened the path below five bytes.
  const size_t n = rest.size();
  // Only the last five bytes are searched for the dot, which limits an extension to four. In
  // "x\clip.movie" the dot lies further back, so ".movie" stays part of the name.
  const size_t last5 = n > 5 ? n - 5 : 0;
  for (size_t i = n; i-- > last5;) {
    if (rest[i] == '.') {
      ext = rest.substr(i + 1, 4);
      rest = rest.substr(0, i);
      break;
    }
  }

  std::string_view name;
  size_t sep = std::string_view::npos;
  for (size_t i = rest.size(); i-- > 0;)
    if (IsPathSeparator(rest[i])) {
      sep = i;
      break;
    }
  if (sep != std::string_view::npos) {
    name = rest.substr(sep + 1);
    rest = rest.substr(0, sep);
  }

  std::string_view dir;
  for (size_t i = rest.size(); i-- > 0;)
    if (IsPathSeparator(rest[i])) {
      dir = rest.substr(i + 1);
      break;
    }

  int e = ExtractClosedWords(ext, out, 1);
  if (ext.empty()) e = 0;
  int f = name.empty() ? 0 : ExtractClosedWords(name, out, kMaxShareKeywords - e);
  // A name that yields no word discards the extension's word as well, so no share is indexed by
  // its extension alone.
  if (f < 1) {
    out.clear();
    return;
  }
  int r = kMaxShareKeywords - e - f;
  if (r <= 0 || dir.empty()) return;
  if (ignored_dirs_.Contains(dir)) return;
  ExtractClosedWords(dir, out, r);
}

// The share must not be indexed at this point: its old run is released below without taking the
// share out of the blocks. False means that no keyword was recorded.
bool ShareIndex::IndexShare(std::string_view source, int category, ShareHandle s) {
  WordList& words = scratch_words_;
  ExtractShareKeywords(source, words);
  if (words.empty()) return false;
  // Checked before any record is created, so a blocked share leaves no trace in the index.
  if (block_list_.IsBlocked(words)) return false;
  // Every keyword record first, asking for the block each will store the share in; then the
  // stores. The blocks of the rarer words are seldom in the cache.
  KeywordHandle records[kMaxShareKeywords];
  int m = 0;
  for (const Word& w : words) {
    if (m == kMaxShareKeywords) break;
    int bucket = BucketOf(category, w.view());
    if (bucket < 0) continue;
    const KeywordHandle k = FindOrCreate(bucket, category, w);
    const KeywordRecord& r = keywords_[k];
    if (r.incomplete != kNullHandle && (r.count < KeywordCap || r.available > 0))
      __builtin_prefetch(&blocks_[r.incomplete], 1);
    records[m++] = k;
  }
  // Entries flagged kCountedOnly have no block, so the blocks follow all entries in a shorter row.
  // With the second of three words only counted, the run is k0, k1 | kCountedOnly, k2, b0, b2.
  uint32_t entries[kMaxShareKeywords];
  BlockHandle blocks[kMaxShareKeywords];
  int n = 0, stored = 0;
  for (int i = 0; i < m; ++i) {
    const KeywordHandle k = records[i];
    bool counted = true;
    BlockHandle b = KWList_AddShare(k, s, &counted);
    if (!counted) {
      const KeywordRecord& r = keywords_[k];
      if (r.count == 0 && r.total == 0) DeleteKeyword(k);
      continue;
    }
    entries[n++] = b == kNullHandle ? (k | kCountedOnly) : k;
    if (b != kNullHandle) blocks[stored++] = b;
  }
  TShare& share = shares_[s];
  pairs_.Release(share.Keywords);
  share.Keywords = kNullHandle;
  if (n > 0) {
    share.Keywords = pairs_.Allocate(n + stored);
    uint32_t* run = pairs_.Get(share.Keywords);
    std::copy(entries, entries + n, run);
    std::copy(blocks, blocks + stored, run + n);
  }
  share.KeywordCount = static_cast<uint8_t>(n);
  share.Category = static_cast<uint8_t>(category);
  return n > 0;
}

// The run is released only after the loop, which reads the records and blocks from it.
void ShareIndex::UnindexShare(ShareHandle s) {
  TShare& share = shares_[s];
  for (const KeywordPair p : Keywords(share)) KWList_DeleteShare(p.record, p.block, s);
  pairs_.Release(share.Keywords);
  share.Keywords = kNullHandle;
  share.KeywordCount = 0;
}

// The id freed last is used first: with lists 1 to 3 registered and 2 freed, the next list gets 2.
uint32_t ShareIndex::RegisterList(TShareList* list) {
  if (!free_list_ids_.empty()) {
    uint32_t id = free_list_ids_.back();
    free_list_ids_.pop_back();
    lists_[id] = list;
    return id;
  }
  lists_.push_back(list);
  return static_cast<uint32_t>(lists_.size() - 1);
}

void ShareIndex::UnregisterList(uint32_t id) {
  // A second call for the same id stops here; otherwise the id would be free twice and two lists
  // could share it.
  if (id == 0 || id >= lists_.size() || lists_[id] == nullptr) return;
  lists_[id] = nullptr;
  free_list_ids_.push_back(id);
}

int64_t ShareIndex::BucketTotal() const {
  int64_t t = 0;
  for (const Bucket& b : buckets_) t += b.count;
  return t;
}

// Adds up reserved capacity rather than entries in use.
size_t ShareIndex::MemoryBytes() const {
  return buckets_.capacity() * sizeof(Bucket) + keywords_.MemoryBytes() + blocks_.MemoryBytes() +
         shares_.MemoryBytes() + pairs_.MemoryBytes() + lookup_.MemoryBytes() + lists_.capacity() * sizeof(TShareList*) +
         free_list_ids_.capacity() * sizeof(uint32_t) + ignored_dirs_.MemoryBytes();
}

}  // namespace velkor
