// What the H.264 SIMD kernels share: rows of kLanes samples in 16-bit lanes. The four-lane
// instances are the MMX and SSE forms and the eight- and sixteen-lane ones the SSE2 forms; all of
// them work in XMM registers, so that no kernel leaves MMX state behind.
#pragma once

#include <cstdint>

#include "common/simd.h"

namespace zorik::h264::simd_lanes {

using namespace zorik::simd;

// Sixteen samples in 16-bit lanes: the low and the high eight.
struct WordPair {
  __m128i low, high;
};

// A row of kLanes samples in 16-bit lanes: one vector up to eight lanes, a pair for sixteen.
template <int kLanes>
struct WordsOf {
  using Type = __m128i;
};
template <>
struct WordsOf<16> {
  using Type = WordPair;
};
template <int kLanes>
using Words = typename WordsOf<kLanes>::Type;

// kLanes samples at `p`, widened to 16-bit lanes.
template <int kLanes>
ZORIK_ALWAYS_INLINE Words<kLanes> Row(const uint8_t* p) {
  if constexpr (kLanes == 16) {
    const __m128i bytes = Load<16>(p);
    return {WidenLow(bytes), WidenHigh(bytes)};
  } else {
    return LoadWidened<kLanes>(p);
  }
}

// 16-bit lanes clipped to 0..255, in the low kLanes bytes.
ZORIK_ALWAYS_INLINE __m128i Pack(__m128i words) { return _mm_packus_epi16(words, words); }

// 20 * (c + d) - 5 * (b + e) + (a + f): the 6-tap filter of H.264 8.4.2.2.1. On samples it fits
// 16 bits (-2550..10710).
ZORIK_ALWAYS_INLINE __m128i SixTaps(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e,
                                    __m128i f) {
  const __m128i inner = _mm_add_epi16(c, d), middle = _mm_add_epi16(b, e);
  const __m128i scaled = _mm_sub_epi16(_mm_slli_epi16(inner, 2), middle);
  return _mm_add_epi16(_mm_add_epi16(scaled, _mm_slli_epi16(scaled, 2)), _mm_add_epi16(a, f));
}

ZORIK_ALWAYS_INLINE WordPair SixTaps(const WordPair& a, const WordPair& b, const WordPair& c,
                                     const WordPair& d, const WordPair& e, const WordPair& f) {
  return {SixTaps(a.low, b.low, c.low, d.low, e.low, f.low),
          SixTaps(a.high, b.high, c.high, d.high, e.high, f.high)};
}

// (sum + 16) >> 5 of a 6-tap sum of samples, still in 16-bit lanes.
ZORIK_ALWAYS_INLINE __m128i HalfSampleWords(__m128i sum) {
  return _mm_srai_epi16(_mm_add_epi16(sum, Splat16(16)), 5);
}

// The same clipped to bytes: the low kLanes bytes, or all sixteen for a pair.
ZORIK_ALWAYS_INLINE __m128i HalfSample(__m128i sum) { return Pack(HalfSampleWords(sum)); }

ZORIK_ALWAYS_INLINE __m128i HalfSample(const WordPair& sum) {
  return _mm_packus_epi16(HalfSampleWords(sum.low), HalfSampleWords(sum.high));
}

}  // namespace zorik::h264::simd_lanes
