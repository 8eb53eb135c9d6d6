// Aligned allocation and the memory services of the front. The cores allocate nothing.
#pragma once

#include <cstdint>
#include <cstring>

namespace zorik {

// Null when the memory cannot be had. `alignment` is a power of two, at least a pointer's size.
void* QB_Aligned_Malloc(uint32_t size, uint32_t alignment);
void QB_Aligned_Free(void* block);

inline void QB_MemorySet(void* dst, uint8_t value, uint32_t count) {
  std::memset(dst, value, count);
}

inline void QB_ZeroMemory(void* dst, uint32_t count) { QB_MemorySet(dst, 0, count); }

// The two ranges may overlap.
inline void QB_MemoryCopy(void* dst, const void* src, uint32_t count) {
  std::memmove(dst, src, count);
}

}  // namespace zorik
