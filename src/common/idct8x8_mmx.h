// The MMX form of the shared 8x8 inverse DCT (common/idct8x8.h), with the same samples: rows in
// two halves of four lanes, columns four at a time. Callers end their MMX work with _mm_empty().
#pragma once

#include <mmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/compiler.h"
#include "common/idct8x8.h"
#include "common/idct8x8_sse2.h"
#include "common/simd_mmx.h"

namespace zorik {

namespace idct_internal {

using simd::LoadMmx;
using simd::PutMmx;
using simd::Splat16Mmx;

// One row, as its low and high four lanes.
ZORIK_ALWAYS_INLINE void RowMmx(__m64& low, __m64& high, const RowFactors& factors,
                                int32_t rounder) {
  const __m64 mixedLow = _mm_unpacklo_pi16(low, high);        // x0 x4 x1 x5
  const __m64 mixedHigh = _mm_unpackhi_pi16(low, high);       // x2 x6 x3 x7
  const __m64 even = _mm_unpacklo_pi16(mixedLow, mixedHigh);  // x0 x2 x4 x6
  const __m64 odd = _mm_unpackhi_pi16(mixedLow, mixedHigh);   // x1 x3 x5 x7
  const __m64 x02 = _mm_unpacklo_pi32(even, even), x46 = _mm_unpackhi_pi32(even, even);
  const __m64 x13 = _mm_unpacklo_pi32(odd, odd), x57 = _mm_unpackhi_pi32(odd, odd);
  const __m64 round = _mm_set1_pi32(rounder);
  // Outputs 0 and 1 from the first four factors of each group, 2 and 3 from the others.
  const auto sum = [&](__m64 a, const int16_t* fa, __m64 b, const int16_t* fb) {
    return _mm_add_pi32(_mm_madd_pi16(a, LoadMmx(fa)), _mm_madd_pi16(b, LoadMmx(fb)));
  };
  const __m64 even01 = _mm_add_pi32(sum(x02, factors.even02, x46, factors.even46), round);
  const __m64 even23 = _mm_add_pi32(sum(x02, factors.even02 + 4, x46, factors.even46 + 4), round);
  const __m64 odd01 = sum(x13, factors.odd13, x57, factors.odd57);
  const __m64 odd23 = sum(x13, factors.odd13 + 4, x57, factors.odd57 + 4);
  low = _mm_packs_pi32(_mm_srai_pi32(_mm_add_pi32(even01, odd01), 11),
                       _mm_srai_pi32(_mm_add_pi32(even23, odd23), 11));
  // Lanes y5 y4 y7 y6; swapping the halves of each 32-bit lane puts them in order.
  const __m64 reversed = _mm_packs_pi32(_mm_srai_pi32(_mm_sub_pi32(even23, odd23), 11),
                                        _mm_srai_pi32(_mm_sub_pi32(even01, odd01), 11));
  high = _mm_or_si64(_mm_slli_pi32(reversed, 16), _mm_srli_pi32(reversed, 16));
}

struct MmxLanes {
  using Vector = __m64;
  ZORIK_ALWAYS_INLINE static __m64 Add(__m64 a, __m64 b) { return _mm_adds_pi16(a, b); }
  ZORIK_ALWAYS_INLINE static __m64 Sub(__m64 a, __m64 b) { return _mm_subs_pi16(a, b); }
  ZORIK_ALWAYS_INLINE static __m64 MulHigh(__m64 value, int constant) {
    return _mm_mulhi_pi16(value, Splat16Mmx(constant));
  }
  ZORIK_ALWAYS_INLINE static __m64 Descale(__m64 value) { return _mm_srai_pi16(value, 6); }
};

}  // namespace idct_internal

// The transform of `block` into the left and right four lanes of its eight output rows.
template <IdctRounding kRounding>
ZORIK_ALWAYS_INLINE void Idct8x8_Mmx(const int16_t* block, __m64 (&left)[8], __m64 (&right)[8]) {
  using namespace idct_internal;
  for (int i = 0; i < 8; ++i) {
    left[i] = LoadMmx(block + 8 * i);
    right[i] = LoadMmx(block + 8 * i + 4);
    RowMmx(left[i], right[i], kRowFactors[kRowSetOf[i]], kRowRounders<kRounding>[i]);
  }
  Columns<MmxLanes>(left, left);
  Columns<MmxLanes>(right, right);
}

template <IdctRounding kRounding, int kBias = 0>
ZORIK_ALWAYS_INLINE void Idct8x8Put_Mmx(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  __m64 left[8], right[8];
  Idct8x8_Mmx<kRounding>(block, left, right);
  std::memset(block, 0, 64 * sizeof(int16_t));
  const __m64 bias = simd::Splat16Mmx(kBias);
  for (int y = 0; y < 8; ++y, dst += stride) {
    simd::PutMmx(dst, _mm_packs_pu16(_mm_adds_pi16(left[y], bias), _mm_adds_pi16(right[y], bias)));
  }
}

template <IdctRounding kRounding>
ZORIK_ALWAYS_INLINE void Idct8x8Add_Mmx(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  __m64 left[8], right[8];
  Idct8x8_Mmx<kRounding>(block, left, right);
  std::memset(block, 0, 64 * sizeof(int16_t));
  const __m64 zero = _mm_setzero_si64();
  for (int y = 0; y < 8; ++y, dst += stride) {
    const __m64 samples = simd::LoadMmx(dst);
    simd::PutMmx(dst, _mm_packs_pu16(_mm_adds_pi16(left[y], _mm_unpacklo_pi8(samples, zero)),
                                     _mm_adds_pi16(right[y], _mm_unpackhi_pi8(samples, zero))));
  }
}

}  // namespace zorik
