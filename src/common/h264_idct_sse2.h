// The one-dimensional 4- and 8-point inverse transforms of H.264 8.5.12.2 and 8.5.13.2 across
// four or eight vectors, lane by lane, in 16-bit lanes that wrap. The cores of the H.264 family
// share them.
#pragma once

#include "common/simd.h"

namespace zorik::simd {

// Both transforms work in place through additions, subtractions and arithmetic shifts. Even- and
// odd-numbered inputs are combined separately, then each output and its mirror are the sum and
// difference of one pair. Neither function transposes, rounds or scales down, so a caller that
// transforms both dimensions supplies those steps.
ZORIK_ALWAYS_INLINE void H264InverseTransform4(__m128i (&d)[4]) {
  const __m128i e0 = _mm_add_epi16(d[0], d[2]), e1 = _mm_sub_epi16(d[0], d[2]);
  const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(d[1], 1), d[3]);
  const __m128i e3 = _mm_add_epi16(d[1], _mm_srai_epi16(d[3], 1));
  d[0] = _mm_add_epi16(e0, e3);
  d[1] = _mm_add_epi16(e1, e2);
  d[2] = _mm_sub_epi16(e1, e2);
  d[3] = _mm_sub_epi16(e0, e3);
}

ZORIK_ALWAYS_INLINE void H264InverseTransform8(__m128i (&d)[8]) {
  const auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
  const auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, b); };
  // The shift rounds towards minus infinity, so half(-1) is -1, and regrouping the shifts would
  // change results.
  const auto half = [](__m128i a) { return _mm_srai_epi16(a, 1); };
  const auto quarter = [](__m128i a) { return _mm_srai_epi16(a, 2); };
  const __m128i a0 = add(d[0], d[4]), a4 = sub(d[0], d[4]);
  const __m128i a2 = sub(half(d[2]), d[6]), a6 = add(d[2], half(d[6]));
  const __m128i b0 = add(a0, a6), b2 = add(a4, a2), b4 = sub(a4, a2), b6 = sub(a0, a6);
  // With only d[1] = 64, a1, a3, a5 and a7 are 0, 64, -64 and 96, and the outputs are 96, 80, 48,
  // 24, -24, -48, -80 and -96.
  const __m128i a1 = sub(sub(d[5], d[3]), add(d[7], half(d[7])));
  const __m128i a3 = sub(add(d[1], d[7]), add(d[3], half(d[3])));
  const __m128i a5 = add(sub(d[7], d[1]), add(d[5], half(d[5])));
  const __m128i a7 = add(add(d[3], d[5]), add(d[1], half(d[1])));
  const __m128i b1 = add(a1, quarter(a7)), b7 = sub(a7, quarter(a1));
  const __m128i b3 = add(a3, quarter(a5)), b5 = sub(quarter(a3), a5);
  d[0] = add(b0, b7);
  d[1] = add(b2, b5);
  d[2] = add(b4, b3);
  d[3] = add(b6, b1);
  d[4] = sub(b6, b1);
  d[5] = sub(b4, b3);
  d[6] = sub(b2, b5);
  d[7] = sub(b0, b7);
}

}  // namespace zorik::simd
