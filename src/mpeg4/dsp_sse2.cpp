// The SSE2 forms of the half-sample predictions and of the inverse transform.
#include <emmintrin.h>

#include "common/idct8x8_sse2.h"
#include "common/simd.h"
#include "mpeg4/dsp.h"

namespace zorik::mpeg4 {
namespace {

// (a + b + 1 - rounding) >> 1 on bytes: the rounding-up average less the lost half.
ZORIK_ALWAYS_INLINE __m128i Average2(__m128i a, __m128i b, __m128i roundingMask) {
  // The SSE2 average rounds up, and a and b differ in their lowest bit exactly when that added a
  // half. With 5 and 8 it gives 7; a mask byte of 1 takes off 1 for 6, a mask of 0 keeps 7.
  const __m128i up = _mm_avg_epu8(a, b);
  return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), roundingMask));
}

// Averages each sample with its right, lower and diagonal neighbours, so it reads one column and
// one row beyond the block. The bias is 2 - rounding: 1, 2, 3 and 4 give 12 >> 2 = 3, or 11 >> 2 =
// 2 with rounding 1.
template <int kBytes>
ZORIK_ALWAYS_INLINE __m128i Average4(const uint8_t* src, ptrdiff_t stride, __m128i bias) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = simd::Load<kBytes>(src), b = simd::Load<kBytes>(src + 1);
  const __m128i c = simd::Load<kBytes>(src + stride), d = simd::Load<kBytes>(src + stride + 1);
  const auto sum = [&](auto unpack) {
    // Sixteen-bit lanes are needed because four samples and the bias reach 1022.
    const __m128i total = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)),
                                        _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(total, bias), 2);
  };
  const __m128i low = sum([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); });
  // An 8-byte load fills only the lower half, so there is no upper half to sum.
  if constexpr (kBytes == 8) return _mm_packus_epi16(low, low);
  const __m128i high = sum([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); });
  return _mm_packus_epi16(low, high);
}

template <int kWidth, int kHeight, Store kStore>
void McHalfpel_Sse2(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy,
                    int rounding) {
  // Only the lowest bit of dx and dy counts here; src must already include the whole-sample part
  // of the vector.
  const bool halfX = dx & 1, halfY = dy & 1;
  const __m128i roundingMask = simd::Splat8(rounding);
  const __m128i bias4 = simd::Splat16(2 - rounding);
  for (int y = 0; y < kHeight; ++y, dst += stride, src += stride) {
    const __m128i a = simd::Load<kWidth>(src);
    __m128i p;
    if (halfX && halfY) {
      p = Average4<kWidth>(src, stride, bias4);
    } else if (halfX) {
      p = Average2(a, simd::Load<kWidth>(src + 1), roundingMask);
    } else if (halfY) {
      p = Average2(a, simd::Load<kWidth>(src + stride), roundingMask);
    } else {
      p = a;
    }
    if constexpr (kStore == Store::kAverage) {
      const __m128i d = simd::Load<kWidth>(dst);
      // An interpolated sample is averaged into dst rounding up, whatever the rounding; a whole
      // sample follows it. With 4 in dst and 7 predicted, the first gives 6 and the second, with
      // rounding 1, gives 5.
      p = halfX || halfY ? _mm_avg_epu8(d, p) : Average2(d, a, roundingMask);
    }
    simd::Put<kWidth>(dst, p);
  }
}

// Takes a rounding that it does not need, to share the signature of Average8x8_Sse2.
void Copy8x8_Sse2(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int /*rounding*/) {
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) {
    simd::Put<8>(dst, simd::Load<8>(src));
  }
}

void Average8x8_Sse2(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int rounding) {
  const __m128i roundingMask = simd::Splat8(rounding);
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) {
    simd::Put<8>(dst, Average2(simd::Load<8>(dst), simd::Load<8>(src), roundingMask));
  }
}

// Fixes the rounding variant of the shared transform, as IdctAdd_Sse2 does, so both store and add
// forms round alike.
void IdctPut_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8Put_Sse2<IdctRounding::kVideo>(block, dst, stride);
}

void IdctAdd_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8Add_Sse2<IdctRounding::kVideo>(block, dst, stride);
}

}  // namespace

// Replaces just the entries named here; the rest of the table keeps what the caller put there.
void Mpeg4Dec_McHalfpelSse2Forms(Mpeg4KernelTable& table) {
  table.idctPut = IdctPut_Sse2;
  table.idctAdd = IdctAdd_Sse2;
  table.mcHalfpel[kBlock16x16] = McHalfpel_Sse2<16, 16, Store::kPut>;
  table.mcHalfpel[kBlock8x8] = McHalfpel_Sse2<8, 8, Store::kPut>;
  table.mcHalfpelAvg[kBlock16x16] = McHalfpel_Sse2<16, 16, Store::kAverage>;
  table.mcHalfpelAvg[kBlock8x8] = McHalfpel_Sse2<8, 8, Store::kAverage>;
  table.mcHalfpel8x4 = McHalfpel_Sse2<8, 4, Store::kPut>;
  table.mcHalfpelAvg8x4 = McHalfpel_Sse2<8, 4, Store::kAverage>;
  table.copy8x8 = Copy8x8_Sse2;
  table.average8x8 = Average8x8_Sse2;
}

}  // namespace zorik::mpeg4
