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
  // The index's handle of the `KeywordCount` pairs (0 while there are none).
  PoolHandle Keywords;

  // The size as counted in the totals.
  uint64_t CountedSize() const { return (static_cast<uint64_t>(SizeHigh) << 32) | Size; }
};
static_assert(sizeof(TShare) == 32);

}  // namespace velkor
