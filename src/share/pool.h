// Fixed-size records addressed by 32-bit handles, for the keyword index and the share
// records. Records live in chunks that never move, so a handle (and a reference taken from
// it) stays valid until the record is released; handle 0 is never handed out and stands
// for "none". Released records are reused before the pool grows.
//
// Not thread-safe: the pools belong to the worker thread like the index that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkor {

using PoolHandle = uint32_t;
inline constexpr PoolHandle kNullHandle = 0;

template <typename T>
class HandlePool {
 public:
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;

  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // A value-initialised record.
  PoolHandle Allocate() {
    PoolHandle h;
    if (!free_.empty()) {
      h = free_.back();
      free_.pop_back();
    } else {
      if (next_ == 0) next_ = 1;  // slot 0 of the first chunk is the null handle
      if ((next_ >> kChunkBits) >= chunks_.size()) chunks_.push_back(std::make_unique<T[]>(kChunkSize));
      h = next_++;
    }
    (*this)[h] = T{};
    ++in_use_;
    return h;
  }

  void Release(PoolHandle h) {
    free_.push_back(h);
    --in_use_;
  }

  T& operator[](PoolHandle h) { return chunks_[h >> kChunkBits][h & (kChunkSize - 1)]; }
  const T& operator[](PoolHandle h) const { return chunks_[h >> kChunkBits][h & (kChunkSize - 1)]; }

  // Records handed out and not released.
  size_t InUse() const { return in_use_; }
  // Bytes held: every chunk plus the free list.
  size_t MemoryBytes() const {
    return chunks_.size() * (kChunkSize * sizeof(T) + sizeof(std::unique_ptr<T[]>)) +
           free_.capacity() * sizeof(PoolHandle);
  }

  // Drops every record at once.
  void Reset() {
    chunks_.clear();
    free_.clear();
    free_.shrink_to_fit();
    next_ = 0;
    in_use_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::vector<PoolHandle> free_;
  uint32_t next_ = 0;
  size_t in_use_ = 0;
};

}  // namespace velkor

namespace velkor {

// Runs of 1 to kMaxRun records of one type, each run allocated at its exact length and
// addressed by a 32-bit handle that carries the length in its top bits (0 is "none").
// One pool per length, with chunks that never move and free lists, as HandlePool.
template <typename T, int kMaxRun>
class RunPool {
 public:
  static constexpr uint32_t kIndexBits = 27;  // up to 134 million runs of each length
  static constexpr uint32_t kChunkBits = 10;
  static constexpr uint32_t kChunkRuns = 1u << kChunkBits;
  static_assert(kMaxRun < (1 << (32 - kIndexBits)));

  RunPool() = default;
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  // A run of `length` (1..kMaxRun) value-initialised records.
  PoolHandle Allocate(int length) {
    Lane& lane = lanes_[length - 1];
    uint32_t index;
    if (!lane.free.empty()) {
      index = lane.free.back();
      lane.free.pop_back();
    } else {
      index = lane.next++;
      if ((index >> kChunkBits) >= lane.chunks.size())
        lane.chunks.push_back(std::make_unique<T[]>(static_cast<size_t>(kChunkRuns) * length));
    }
    const PoolHandle h = (static_cast<uint32_t>(length) << kIndexBits) | index;
    T* run = Get(h);
    for (int i = 0; i < length; ++i) run[i] = T{};
    ++in_use_;
    return h;
  }

  void Release(PoolHandle h) {
    if (h == kNullHandle) return;
    lanes_[LengthOf(h) - 1].free.push_back(h & ((1u << kIndexBits) - 1));
    --in_use_;
  }

  static int LengthOf(PoolHandle h) { return static_cast<int>(h >> kIndexBits); }
  T* Get(PoolHandle h) {
    if (h == kNullHandle) return nullptr;
    const int length = LengthOf(h);
    const uint32_t index = h & ((1u << kIndexBits) - 1);
    return &lanes_[length - 1].chunks[index >> kChunkBits][static_cast<size_t>(index & (kChunkRuns - 1)) * length];
  }
  const T* Get(PoolHandle h) const { return const_cast<RunPool*>(this)->Get(h); }

  size_t InUse() const { return in_use_; }
  size_t MemoryBytes() const {
    size_t n = 0;
    for (int length = 1; length <= kMaxRun; ++length) {
      const Lane& lane = lanes_[length - 1];
      n += lane.chunks.size() * (static_cast<size_t>(kChunkRuns) * length * sizeof(T) + sizeof(std::unique_ptr<T[]>)) +
           lane.free.capacity() * sizeof(uint32_t);
    }
    return n;
  }

 private:
  struct Lane {
    std::vector<std::unique_ptr<T[]>> chunks;
    std::vector<uint32_t> free;
    uint32_t next = 0;
  };
  Lane lanes_[kMaxRun];
  size_t in_use_ = 0;
};

}  // namespace velkor
