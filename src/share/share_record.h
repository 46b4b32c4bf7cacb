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

// The first 64 bytes hold what a search reads of every candidate, so that testing one
// costs a single cache line; the rest is read when a share is listed or removed.
struct alignas(64) TShare {
  // Id of the owning list (`TShareList::Id`); 0 once the list dropped it at shutdown.
  uint32_t Owner;
  uint32_t Size;       // the low 32 bits of the announced size
  uint16_t Bitrate;    // kbit/s
  uint16_t Duration;   // seconds
  uint16_t Frequency;  // Hz
  uint8_t KeywordCount;
  uint8_t Category;  // share category 0..29
  // Per keyword: the keyword record, and below the block that holds this share (0 when
  // the keyword's cap kept the share out of its blocks).
  KeywordHandle KeywordRecords[kMaxShareKeywords];

  // The file name (without its directory) lives in the owner's name store.
  uint32_t NameOffset;
  uint16_t NameLength;
  uint16_t PathKey;   // TextHash of directory text + Name, case kept
  uint16_t DirIndex;  // entry of the owner's DirTable
  uint16_t SizeHigh;  // bits 32..47 of the size, so that totals add and remove the same amount
  BlockHandle KeywordBlocks[kMaxShareKeywords];

  // The size as counted in the totals.
  uint64_t CountedSize() const { return (static_cast<uint64_t>(SizeHigh) << 32) | Size; }
};
static_assert(offsetof(TShare, NameOffset) == 64, "the search fields fill the first cache line");
static_assert(sizeof(TShare) == 128);

}  // namespace velkor
