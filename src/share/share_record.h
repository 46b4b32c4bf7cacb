// The record of one shared file. Records live in the share pool of the keyword index
// (`ShareIndex`) and are addressed by a 32-bit `ShareHandle`; the `TShareList` of the
// sharing connection owns them (creates and releases them), the index only refers to
// them from its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "share/pool.h"

namespace velkor {

using ShareHandle = PoolHandle;
using KeywordHandle = PoolHandle;
using BlockHandle = PoolHandle;

inline constexpr int kMaxShareKeywords = 12;

// Where a share is stored under one of its keywords: the keyword record, and the block
// that holds the share (0 when the keyword's cap kept the share out of its blocks).
struct KeywordPair {
  KeywordHandle record;
  BlockHandle block;
};

// A share's keyword pairs as the index stores them: one run of 32-bit entries, first one per
// keyword (its record's handle, with kCountedOnly set when the cap kept the share out of
// the blocks), then the block handles of the keywords that store the share, in the same
// order. The blocks are not repeated for the keywords that only count the share, which
// for the common words (the extension, track numbers) is most of them.
inline constexpr uint32_t kCountedOnly = 0x80000000u;

// The pairs of one share, read from its run.
class KeywordPairs {
 public:
  KeywordPairs(const uint32_t* run, int count) : run_(run), count_(count) {}

  size_t size() const { return static_cast<size_t>(count_); }
  bool empty() const { return count_ == 0; }
  // The keyword records, flags included (`RecordOf` takes the flag off): what the word
  // tests of a search read.
  const uint32_t* records() const { return run_; }
  static KeywordHandle RecordOf(uint32_t entry) { return entry & ~kCountedOnly; }

  KeywordPair operator[](size_t i) const {
    int stored = 0;
    for (size_t j = 0; j < i; ++j) stored += (run_[j] & kCountedOnly) ? 0 : 1;
    return Pair(i, stored);
  }

  class Iterator {
   public:
    Iterator(const KeywordPairs* pairs, size_t i, int stored) : pairs_(pairs), i_(i), stored_(stored) {}
    KeywordPair operator*() const { return pairs_->Pair(i_, stored_); }
    Iterator& operator++() {
      stored_ += (pairs_->run_[i_] & kCountedOnly) ? 0 : 1;
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const KeywordPairs* pairs_;
    size_t i_;
    int stored_;
  };
  Iterator begin() const { return Iterator(this, 0, 0); }
  Iterator end() const { return Iterator(this, size(), 0); }

 private:
  KeywordPair Pair(size_t i, int stored) const {
    const uint32_t e = run_[i];
    return KeywordPair{RecordOf(e), (e & kCountedOnly) ? kNullHandle : run_[count_ + stored]};
  }

  const uint32_t* run_;
  int count_;
};

// A fixed 32 bytes, two records to a cache line: a million shares are a million of these.
// The keyword pairs, as many as the share has, are kept apart by the index
// (`ShareIndex::Keywords`); most shares have far fewer than the twelve a record would
// otherwise reserve room for.
struct TShare {
  // Id of the owning list (`TShareList::Id`); 0 once the list dropped it at shutdown.
  uint32_t Owner;
  uint32_t Size;       // the low 32 bits of the announced size
  uint16_t Bitrate;    // kbit/s
  uint16_t Duration;   // seconds
  uint16_t Frequency;  // Hz
  uint8_t KeywordCount;
  uint8_t Category;  // share category 0..29
  // The file name (without its directory) lives in the owner's name store.
  uint32_t NameOffset;
  uint16_t NameLength;
  uint16_t PathKey;   // TextHash of directory text + Name, case kept
  uint16_t DirIndex;  // entry of the owner's DirTable
  uint16_t SizeHigh;  // bits 32..47 of the size, so that totals add and remove the same amount
  // The index's handle of the run of the `KeywordCount` pairs (0 while there are none).
  PoolHandle Keywords;

  // The size as counted in the totals.
  uint64_t CountedSize() const { return (static_cast<uint64_t>(SizeHigh) << 32) | Size; }
};
static_assert(sizeof(TShare) == 32);

}  // namespace velkor
