/*
 * Hashes a byte string eight bytes at a time.
 */
#include "share/handle_table.h"

#include <cstring>

namespace velkor {

uint32_t HashBytes(const char* data, size_t size, uint64_t seed) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  // Mixing in the size keeps "a" and "a\0" apart, which would otherwise look alike once the last
  // word is padded with zeros.
  uint64_t h = seed ^ (size * kMul);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    h = (h ^ v) * kMul;
    h ^= h >> 29;
  }
  if (i < size) {
    uint64_t v = 0;
    std::memcpy(&v, data + i, size - i);
    h = (h ^ v) * kMul;
    h ^= h >> 29;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

}  // namespace velkor
