// SSE2 loads, stores, lane arithmetic and transposes for the kernels of all cores.
//
// Every function is forced inline: files built with SSE4 flags include this header too, and an
// out-of-line copy from one of them must never serve the others.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/compiler.h"
#include "common/kernel.h"

namespace zorik::simd {

// Exactly kBytes bytes at any alignment, into the low lanes; the others are zero.
template <int kBytes>
ZORIK_ALWAYS_INLINE __m128i Load(const void* src) {
  static_assert(kBytes == 2 || kBytes == 4 || kBytes == 8 || kBytes == 16);
  if constexpr (kBytes == 16) {
    return _mm_loadu_si128(static_cast<const __m128i*>(src));
  } else if constexpr (kBytes == 8) {
    int64_t word;
    std::memcpy(&word, src, kBytes);
    return _mm_cvtsi64_si128(word);
  } else {
    int32_t word = 0;
    std::memcpy(&word, src, kBytes);
    return _mm_cvtsi32_si128(word);
  }
}

// The low kBytes bytes, at any alignment.
template <int kBytes>
ZORIK_ALWAYS_INLINE void Put(void* dst, __m128i value) {
  static_assert(kBytes == 2 || kBytes == 4 || kBytes == 8 || kBytes == 16);
  if constexpr (kBytes == 16) {
    _mm_storeu_si128(static_cast<__m128i*>(dst), value);
  } else {
    const int64_t word = _mm_cvtsi128_si64(value);
    std::memcpy(dst, &word, kBytes);
  }
}

// 8-bit samples, put or averaged with the destination.
template <int kBytes, Store kStore>
ZORIK_ALWAYS_INLINE void StoreSamples(uint8_t* dst, __m128i samples) {
  if constexpr (kStore == Store::kAverage) samples = _mm_avg_epu8(samples, Load<kBytes>(dst));
  Put<kBytes>(dst, samples);
}

ZORIK_ALWAYS_INLINE __m128i LoadAligned(const void* src) {
  return _mm_load_si128(static_cast<const __m128i*>(src));
}

ZORIK_ALWAYS_INLINE void PutAligned(void* dst, __m128i value) {
  _mm_store_si128(static_cast<__m128i*>(dst), value);
}

// Clears kBytes bytes at 16-byte alignment with vector stores written out one by one: as a loop,
// the compiler turns them into a string store, which costs a quarter of a small transform.
template <int kBytes>
ZORIK_ALWAYS_INLINE void ClearAligned(void* dst) {
  static_assert(kBytes % 16 == 0);
  auto* vectors = static_cast<__m128i*>(dst);
  [&]<int... kIndex>(std::integer_sequence<int, kIndex...>) {
    (_mm_store_si128(vectors + kIndex, _mm_setzero_si128()), ...);
  }
  (std::make_integer_sequence<int, kBytes / 16>{});
}

ZORIK_ALWAYS_INLINE __m128i HighHalf(__m128i value) { return _mm_unpackhi_epi64(value, value); }

// Bytes to 16-bit lanes.
ZORIK_ALWAYS_INLINE __m128i WidenLow(__m128i bytes) {
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

ZORIK_ALWAYS_INLINE __m128i WidenHigh(__m128i bytes) {
  return _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
}

template <int kBytes>
ZORIK_ALWAYS_INLINE __m128i LoadWidened(const uint8_t* src) {
  return WidenLow(Load<kBytes>(src));
}

ZORIK_ALWAYS_INLINE __m128i Splat8(int value) { return _mm_set1_epi8(static_cast<char>(value)); }

ZORIK_ALWAYS_INLINE __m128i Splat16(int value) {
  return _mm_set1_epi16(static_cast<int16_t>(value));
}

// `even` and `odd` in alternate 16-bit lanes: the factors of a multiply-add.
ZORIK_ALWAYS_INLINE __m128i SplatPair(int even, int odd) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(odd) << 16 | (even & 0xFFFF)));
}

// The bits of `ifSet` where `mask` is set, else those of `ifClear`.
ZORIK_ALWAYS_INLINE __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

ZORIK_ALWAYS_INLINE __m128i AbsDiff8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

ZORIK_ALWAYS_INLINE __m128i AbsDiff16(__m128i a, __m128i b) {
  return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}

ZORIK_ALWAYS_INLINE __m128i Clip16(__m128i low, __m128i high, __m128i value) {
  return _mm_min_epi16(_mm_max_epi16(value, low), high);
}

// Four rows of four 16-bit lanes, in the low halves. The high halves are left undefined.
ZORIK_ALWAYS_INLINE void Transpose4x4Words(__m128i (&rows)[4]) {
  const __m128i upper = _mm_unpacklo_epi16(rows[0], rows[1]);
  const __m128i lower = _mm_unpacklo_epi16(rows[2], rows[3]);
  rows[0] = _mm_unpacklo_epi32(upper, lower);
  rows[1] = HighHalf(rows[0]);
  rows[2] = _mm_unpackhi_epi32(upper, lower);
  rows[3] = HighHalf(rows[2]);
}

// Two 4x4 blocks of 16-bit lanes side by side, the left one in the low halves of the four rows
// and the right one in the high halves, each transposed in place.
ZORIK_ALWAYS_INLINE void TransposeTwo4x4Words(__m128i (&rows)[4]) {
  const __m128i upperLow = _mm_unpacklo_epi16(rows[0], rows[1]);
  const __m128i upperHigh = _mm_unpackhi_epi16(rows[0], rows[1]);
  const __m128i lowerLow = _mm_unpacklo_epi16(rows[2], rows[3]);
  const __m128i lowerHigh = _mm_unpackhi_epi16(rows[2], rows[3]);
  const __m128i left01 = _mm_unpacklo_epi32(upperLow, lowerLow);
  const __m128i left23 = _mm_unpackhi_epi32(upperLow, lowerLow);
  const __m128i right01 = _mm_unpacklo_epi32(upperHigh, lowerHigh);
  const __m128i right23 = _mm_unpackhi_epi32(upperHigh, lowerHigh);
  rows[0] = _mm_unpacklo_epi64(left01, right01);
  rows[1] = _mm_unpackhi_epi64(left01, right01);
  rows[2] = _mm_unpacklo_epi64(left23, right23);
  rows[3] = _mm_unpackhi_epi64(left23, right23);
}

ZORIK_ALWAYS_INLINE void Transpose4x4Dwords(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i abLow = _mm_unpacklo_epi32(a, b), abHigh = _mm_unpackhi_epi32(a, b);
  const __m128i cdLow = _mm_unpacklo_epi32(c, d), cdHigh = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(abLow, cdLow);
  b = _mm_unpackhi_epi64(abLow, cdLow);
  c = _mm_unpacklo_epi64(abHigh, cdHigh);
  d = _mm_unpackhi_epi64(abHigh, cdHigh);
}

ZORIK_ALWAYS_INLINE void Transpose8x8Words(__m128i (&rows)[8]) {
  __m128i pairs[8];
  for (int i = 0; i < 4; ++i) {
    pairs[i] = _mm_unpacklo_epi16(rows[2 * i], rows[2 * i + 1]);
    pairs[i + 4] = _mm_unpackhi_epi16(rows[2 * i], rows[2 * i + 1]);
  }
  Transpose4x4Dwords(pairs[0], pairs[1], pairs[2], pairs[3]);
  Transpose4x4Dwords(pairs[4], pairs[5], pairs[6], pairs[7]);
  for (int i = 0; i < 8; ++i) rows[i] = pairs[i];
}

}  // namespace zorik::simd
