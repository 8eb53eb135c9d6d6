// The SSE2 form of the shared 8x8 inverse DCT (common/idct8x8.h), with the same samples: the row
// pass is four multiply-adds a row against interleaved constants, the column pass runs all eight
// columns at once in saturated 16-bit lanes.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/compiler.h"
#include "common/idct8x8.h"
#include "common/simd.h"

namespace zorik {

namespace idct_internal {

// For each row set, the factors of (x0, x2), (x4, x6), (x1, x3) and (x5, x7) for outputs 0 to 3.
struct alignas(16) RowFactors {
  int16_t even02[8], even46[8], odd13[8], odd57[8];
};

constexpr RowFactors MakeRowFactors(const RowConstants& k) {
  const auto w = [](int value) { return static_cast<int16_t>(value); };
  return {
      {w(k.a), w(k.b), w(k.a), w(k.c), w(k.a), w(-k.c), w(k.a), w(-k.b)},
      {w(k.a), w(k.c), w(-k.a), w(-k.b), w(-k.a), w(k.b), w(k.a), w(-k.c)},
      {w(k.d), w(k.e), w(k.e), w(-k.g), w(k.f), w(-k.d), w(k.g), w(-k.f)},
      {w(k.f), w(k.g), w(-k.d), w(-k.f), w(k.g), w(k.e), w(k.e), w(-k.d)},
  };
}

inline constexpr RowFactors kRowFactors[4] = {
    MakeRowFactors(kRowSets[0]), MakeRowFactors(kRowSets[1]), MakeRowFactors(kRowSets[2]),
    MakeRowFactors(kRowSets[3])};

ZORIK_ALWAYS_INLINE __m128i RowSse2(__m128i x, const RowFactors& factors, int32_t rounder) {
  // Lanes x0 x2 x1 x3 x4 x6 x5 x7: each 32-bit lane is one pair of the products.
  const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xD8), 0xD8);
  const __m128i x02 = _mm_shuffle_epi32(pairs, 0x00), x13 = _mm_shuffle_epi32(pairs, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(pairs, 0xAA), x57 = _mm_shuffle_epi32(pairs, 0xFF);
  const __m128i even =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x02, simd::LoadAligned(factors.even02)),
                                  _mm_madd_epi16(x46, simd::LoadAligned(factors.even46))),
                    _mm_set1_epi32(rounder));
  const __m128i odd = _mm_add_epi32(_mm_madd_epi16(x13, simd::LoadAligned(factors.odd13)),
                                    _mm_madd_epi16(x57, simd::LoadAligned(factors.odd57)));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(even, odd), 11);
  const __m128i high = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(even, odd), 11), 0x1B);
  return _mm_packs_epi32(low, high);
}

struct Sse2Lanes {
  using Vector = __m128i;
  ZORIK_ALWAYS_INLINE static __m128i Add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
  ZORIK_ALWAYS_INLINE static __m128i Sub(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
  ZORIK_ALWAYS_INLINE static __m128i MulHigh(__m128i value, int constant) {
    return _mm_mulhi_epi16(value, simd::Splat16(constant));
  }
  ZORIK_ALWAYS_INLINE static __m128i Descale(__m128i value) { return _mm_srai_epi16(value, 6); }
};

}  // namespace idct_internal

// The column pass, all eight columns at once, from the row pass's eight rows `r` into eight rows
// of unclipped output samples.
ZORIK_ALWAYS_INLINE void Idct8x8Columns_Sse2(const __m128i (&r)[8], __m128i (&out)[8]) {
  idct_internal::Columns<idct_internal::Sse2Lanes>(r, out);
}

// The transform of `block` into eight rows of unclipped output samples. With kSkipZeroRows, the
// row pass is skipped for the rows behind the last non-zero one: an all-zero row gives what its
// rounder leaves, the same in every column. That pays where most blocks end in their first rows
// (MPEG-4 residuals, JPEG), and costs where coefficients run down the columns (interlaced MPEG-2).
template <IdctRounding kRounding, bool kSkipZeroRows = false>
ZORIK_ALWAYS_INLINE void Idct8x8_Sse2(const int16_t* block, __m128i (&out)[8]) {
  using namespace idct_internal;
  constexpr auto kRounders = kRowRounders<kRounding>;
  __m128i x[8];
  int rows = 8;
  if constexpr (kSkipZeroRows) rows = 0;
  for (int i = 0; i < 8; ++i) {
    x[i] = simd::LoadAligned(block + 8 * i);
    if constexpr (kSkipZeroRows) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(x[i], _mm_setzero_si128())) != 0xFFFF) rows = i + 1;
    }
  }
  __m128i r[8];
  [&]<int... kRow>(std::integer_sequence<int, kRow...>) {
    ((r[kRow] = kRow < rows ? RowSse2(x[kRow], kRowFactors[kRowSetOf[kRow]], kRounders[kRow])
                            : simd::Splat16(RowOutput(kRounders[kRow]))),
     ...);
  }
  (std::make_integer_sequence<int, 8>{});
  Idct8x8Columns_Sse2(r, out);
}

ZORIK_ALWAYS_INLINE void ClearBlock_Sse2(int16_t* block) { simd::ClearAligned<128>(block); }

template <IdctRounding kRounding, int kBias = 0, bool kSkipZeroRows = false>
ZORIK_ALWAYS_INLINE void Idct8x8Put_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  __m128i rows[8];
  Idct8x8_Sse2<kRounding, kSkipZeroRows>(block, rows);
  ClearBlock_Sse2(block);
  for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
    __m128i a = rows[y], b = rows[y + 1];
    if constexpr (kBias != 0) {
      a = _mm_adds_epi16(a, simd::Splat16(kBias));
      b = _mm_adds_epi16(b, simd::Splat16(kBias));
    }
    const __m128i samples = _mm_packus_epi16(a, b);
    simd::Put<8>(dst, samples);
    simd::Put<8>(dst + stride, simd::HighHalf(samples));
  }
}

template <IdctRounding kRounding, bool kSkipZeroRows = false>
ZORIK_ALWAYS_INLINE void Idct8x8Add_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  __m128i rows[8];
  Idct8x8_Sse2<kRounding, kSkipZeroRows>(block, rows);
  ClearBlock_Sse2(block);
  for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
    const __m128i a = _mm_adds_epi16(rows[y], simd::LoadWidened<8>(dst));
    const __m128i b = _mm_adds_epi16(rows[y + 1], simd::LoadWidened<8>(dst + stride));
    const __m128i samples = _mm_packus_epi16(a, b);
    simd::Put<8>(dst, samples);
    simd::Put<8>(dst + stride, simd::HighHalf(samples));
  }
}

}  // namespace zorik
