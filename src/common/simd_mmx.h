// MMX loads, stores and splats for the kernels of processors without SSE2. A kernel that uses
// them ends its MMX work with _mm_empty().
#pragma once

#include <mmintrin.h>

#include <cstdint>
#include <cstring>

#include "common/compiler.h"

namespace zorik::simd {

// Eight bytes at any alignment.
ZORIK_ALWAYS_INLINE __m64 LoadMmx(const void* src) {
  __m64 value;
  std::memcpy(&value, src, sizeof(value));
  return value;
}

ZORIK_ALWAYS_INLINE void PutMmx(void* dst, __m64 value) { std::memcpy(dst, &value, sizeof(value)); }

ZORIK_ALWAYS_INLINE __m64 Splat16Mmx(int value) {
  return _mm_set1_pi16(static_cast<int16_t>(value));
}

}  // namespace zorik::simd
