// PathTable: the look-up of a share list's paths by their 32-bit key, holding positions in
// the list instead of record handles, in four bytes a slot: the position (plus one) in the
// low 24 bits and the key's top 8 bits as a tag. The full keys stay in the list's entries;
// the table asks for them (`key_of(position)`) only when a tag matches, when it grows and
// when an erase moves entries back.
//
// Linear probing, filled to at most seven eighths: the slots are small and their tags keep
// a probe off the entries, so a longer run of slots costs little more than a cache line.
// Erasing shifts the following entries back (no tombstones). When the list removes a position, every later one moves down by
// one (`Removed`), as the list's entries do.
//
// Not thread-safe: part of its share list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor {

class PathTable {
 public:
  static constexpr uint32_t kPositionBits = 24;
  static constexpr uint32_t kPositionMask = (1u << kPositionBits) - 1;
  // Positions 0 .. kMaxPosition - 1.
  static constexpr size_t kMaxPosition = kPositionMask;

  size_t Size() const { return size_; }
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(uint32_t); }

  // The first position stored under `key` for which `eq(position)` holds; -1 when none.
  template <typename KeyOf, typename Eq>
  long Find(uint32_t key, KeyOf&& key_of, Eq&& eq) const {
    if (slots_.empty()) return -1;
    const uint32_t tag = Tag(key);
    for (size_t i = key & mask_;; i = (i + 1) & mask_) {
      const uint32_t s = slots_[i];
      if (s == 0) return -1;
      if ((s & ~kPositionMask) != tag) continue;
      const size_t pos = (s & kPositionMask) - 1;
      if (key_of(pos) == key && eq(pos)) return static_cast<long>(pos);
    }
  }

  // Adds a position (below kMaxPosition) under `key`; `key_of` must know every stored one.
  template <typename KeyOf>
  void Insert(uint32_t key, size_t pos, KeyOf&& key_of) {
    if ((size_ + 1) * 8 > slots_.size() * 7) Grow(key_of);
    size_t i = key & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = Tag(key) | static_cast<uint32_t>(pos + 1);
    ++size_;
  }

  // Removes the slot of exactly this position under `key`. False when absent.
  template <typename KeyOf>
  bool Erase(uint32_t key, size_t pos, KeyOf&& key_of) {
    if (slots_.empty()) return false;
    const uint32_t want = Tag(key) | static_cast<uint32_t>(pos + 1);
    size_t i = key & mask_;
    for (;; i = (i + 1) & mask_) {
      if (slots_[i] == 0) return false;
      if (slots_[i] == want) break;
    }
    // Backward shift: pull later entries of the cluster into the hole when their home slot
    // does not lie cyclically between the hole and their current position.
    size_t hole = i;
    for (size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      const size_t home = key_of((slots_[j] & kPositionMask) - 1) & mask_;
      const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = 0;
    --size_;
    return true;
  }

  // The list removed position `pos` of `count` (the last one costs nothing): the positions
  // after it move down by one.
  void Removed(size_t pos, size_t count) {
    if (pos + 1 >= count) return;
    const uint32_t above = static_cast<uint32_t>(pos + 1);
    for (uint32_t& s : slots_) s -= (s & kPositionMask) > above ? 1u : 0u;
  }

  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
    mask_ = 0;
  }

 private:
  static uint32_t Tag(uint32_t key) { return key & ~kPositionMask; }

  template <typename KeyOf>
  void Grow(KeyOf&& key_of) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    const size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.assign(n, 0);
    mask_ = n - 1;
    for (const uint32_t s : old) {
      if (s == 0) continue;
      size_t i = key_of((s & kPositionMask) - 1) & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<uint32_t> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

}  // namespace velkor
