// An open-addressing hash table of non-zero 32-bit values (pool handles, or indices plus
// one), each stored with the 32-bit hash of its key. The keys themselves stay in the
// records the values point to: look-ups compare the stored hash first and call the
// caller's equality test only on a hash match, so a probe rarely touches a record.
//
// Linear probing at a load of at most one half (or three quarters, for a table that is
// mostly asked for keys it holds and should stay small); erasing shifts the following
// entries back, so there are no tombstones and a table never slows down with churn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor {

class HandleTable {
 public:
  HandleTable() = default;
  // A table filled up to `max_load_quarters` / 4 (2 or 3) before it grows.
  explicit HandleTable(int max_load_quarters) : max_load_quarters_(max_load_quarters == 3 ? 3 : 2) {}

  size_t Size() const { return size_; }
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot); }

  // The first value whose hash matches and for which `eq(value)` holds; 0 when none.
  template <typename Eq>
  uint32_t Find(uint32_t hash, Eq&& eq) const {
    if (slots_.empty()) return 0;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == 0) return 0;
      if (s.hash == hash && eq(s.value)) return s.value;
    }
  }

  // Calls `fn(value)` for every value stored under `hash`; stops when it returns false.
  template <typename Fn>
  void ForEach(uint32_t hash, Fn&& fn) const {
    if (slots_.empty()) return;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == 0) return;
      if (s.hash == hash && !fn(s.value)) return;
    }
  }

  // Adds the value; equal keys may be stored more than once.
  void Insert(uint32_t hash, uint32_t value) {
    if ((size_ + 1) * 4 > slots_.size() * max_load_quarters_) Grow();
    size_t i = hash & mask_;
    while (slots_[i].value != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, value};
    ++size_;
  }

  // Removes the entry holding exactly this value under this hash. False when absent.
  bool Erase(uint32_t hash, uint32_t value) {
    if (slots_.empty()) return false;
    size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].value == 0) return false;
      if (slots_[i].value == value && slots_[i].hash == hash) break;
    }
    // Backward shift: pull later entries of the cluster into the hole when their home slot
    // does not lie cyclically between the hole and their current position.
    size_t hole = i;
    for (size_t j = (i + 1) & mask_; slots_[j].value != 0; j = (j + 1) & mask_) {
      size_t home = slots_[j].hash & mask_;
      bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    return true;
  }

  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t value = 0;
  };

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (const Slot& s : old) {
      if (s.value == 0) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].value != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
  size_t max_load_quarters_ = 2;
};

// A fast 32-bit hash of a byte string, continued from `seed`.
uint32_t HashBytes(const char* data, size_t size, uint64_t seed = 0);

}  // namespace velkor
