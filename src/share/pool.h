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
