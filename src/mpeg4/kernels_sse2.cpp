// The SSE2 forms of the half-sample predictions and of the inverse transform.
#include <emmintrin.h>

#include <algorithm>

#include "common/idct8x8_sse2.h"
#include "common/simd.h"
#include "mpeg4/kernels.h"

namespace zorik::mpeg4 {
namespace {

// (a + b + 1 - rounding) >> 1 on bytes: the rounding-up average less the lost half.
ZORIK_ALWAYS_INLINE __m128i Average2(__m128i a, __m128i b, __m128i roundingMask) {
  // The exclusive or has its lowest bit set where a + b is odd, which is where the average was
  // rounded up. With rounding 1 that bit is taken off again: 3 and 4 average to 4, and 4 - 1 gives
  // 3, while 3 and 5 stay at 4.
  const __m128i up = _mm_avg_epu8(a, b);
  return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), roundingMask));
}

// The sums of horizontally neighbouring samples of one row, in 16-bit lanes.
struct PairSums {
  __m128i low, high;
};

// Reads kBytes + 1 samples of the row, because the second load starts one sample to the right. For
// eight-sample blocks `high` stays zero and Average4 does not look at it.
template <int kBytes>
ZORIK_ALWAYS_INLINE PairSums SumPairs(const uint8_t* src) {
  const __m128i a = simd::Load<kBytes>(src), b = simd::Load<kBytes>(src + 1);
  PairSums sums = {_mm_add_epi16(simd::WidenLow(a), simd::WidenLow(b)), _mm_setzero_si128()};
  if constexpr (kBytes == 16) sums.high = _mm_add_epi16(simd::WidenHigh(a), simd::WidenHigh(b));
  return sums;
}

// The bias is 2 - rounding, so four samples that sum to 42 give 44 >> 2 = 11 with rounding 0 and
// 43 >> 2 = 10 with rounding 1. The largest sum, 4 * 255 + 2 = 1022, fits a 16-bit lane and shifts
// to 255, so packing does not clip.
template <int kBytes>
ZORIK_ALWAYS_INLINE __m128i Average4(const PairSums& upper, const PairSums& lower, __m128i bias) {
  const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper.low, lower.low), bias), 2);
  if constexpr (kBytes == 8) return _mm_packus_epi16(low, low);
  const __m128i high =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper.high, lower.high), bias), 2);
  return _mm_packus_epi16(low, high);
}

// With Store::kPut only `p` matters. With Store::kAverage, `a` and `roundingMask` count only at a
// full-sample position, so the half-sample callers may pass anything for `a`.
template <int kWidth, Store kStore>
ZORIK_ALWAYS_INLINE void StorePrediction(uint8_t* dst, __m128i p, bool fullSample, __m128i a,
                                         __m128i roundingMask) {
  if constexpr (kStore == Store::kAverage) {
    const __m128i d = simd::Load<kWidth>(dst);
    // With 10 in the destination, a sample of 11 and rounding 1, the full-sample case gives 10,
    // but a half-sample prediction of 11 gives 11, since its rounding was already spent in making
    // `p`.
    p = fullSample ? Average2(d, a, roundingMask) : _mm_avg_epu8(d, p);
  }
  simd::Put<kWidth>(dst, p);
}

// Each source row is loaded once and serves the two output rows that it borders.
template <int kWidth, int kHeight, Store kStore>
void McHalfpel_Sse2(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy,
                    int rounding) {
  // Only the lowest bit of each component is used; the caller has already moved `src` by the whole
  // samples. A component of -3 means `src` is two samples back and the half is added here.
  const bool halfX = dx & 1, halfY = dy & 1;
  const __m128i roundingMask = simd::Splat8(rounding);
  if (halfX && halfY) {
    const __m128i bias = simd::Splat16(2 - rounding);
    // This path reads kHeight + 1 rows of kWidth + 1 samples. `src` advances before each load, so
    // it runs one row ahead of `dst`.
    PairSums upper = SumPairs<kWidth>(src);
    for (int y = 0; y < kHeight; ++y, dst += stride) {
      src += stride;
      const PairSums lower = SumPairs<kWidth>(src);
      StorePrediction<kWidth, kStore>(dst, Average4<kWidth>(upper, lower, bias), false,
                                      _mm_setzero_si128(), roundingMask);
      upper = lower;
    }
  } else if (halfY) {
    __m128i upper = simd::Load<kWidth>(src);
    for (int y = 0; y < kHeight; ++y, dst += stride) {
      src += stride;
      const __m128i lower = simd::Load<kWidth>(src);
      StorePrediction<kWidth, kStore>(dst, Average2(upper, lower, roundingMask), false, upper,
                                      roundingMask);
      upper = lower;
    }
  } else {
    // The only path that reads no row below the block. The column to its right is loaded only when
    // `halfX` is set.
    for (int y = 0; y < kHeight; ++y, dst += stride, src += stride) {
      const __m128i a = simd::Load<kWidth>(src);
      const __m128i p = halfX ? Average2(a, simd::Load<kWidth>(src + 1), roundingMask) : a;
      StorePrediction<kWidth, kStore>(dst, p, !halfX, a, roundingMask);
    }
  }
}

void Mpeg4Dec_Average8x8_Sse2(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int rounding) {
  const __m128i roundingMask = simd::Splat8(rounding);
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) {
    simd::Put<8>(dst, Average2(simd::Load<8>(dst), simd::Load<8>(src), roundingMask));
  }
}

void Mpeg4Dec_IdctPut_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8Put_Sse2<IdctRounding::kVideo, 0, /*kSkipZeroRows=*/true>(block, dst, stride);
}

void Mpeg4Dec_IdctAdd_Sse2(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8Add_Sse2<IdctRounding::kVideo, /*kSkipZeroRows=*/true>(block, dst, stride);
}

// 2q|L| + (q odd ? q : q - 1) in 32 bits from the unsigned magnitude, packed with saturation,
// then limited to 2047 (positive) or 2048 (negative) and given the level's sign; zero stays zero.
void Mpeg4Dec_DequantIntraH263_Sse2(int16_t* coef, int q, const int dcScaler[2], const uint8_t*) {
  const __m128i factor = simd::Splat16(2 * q);
  const __m128i offset = _mm_set1_epi32(q & 1 ? q : q - 1);
  const __m128i zero = _mm_setzero_si128();
  for (int b = 0; b < 6; ++b, coef += 64) {
    // The DC is scaled by its own factor, blocks 0 to 3 with the first entry and 4 and 5 with the
    // second. It has to be taken before the loop, which overwrites coef[0] with the AC formula.
    const int dc = std::clamp(dcScaler[b < 4 ? 0 : 1] * coef[0], -2048, 2047);
    for (int i = 0; i < 64; i += 8) {
      const __m128i level = simd::LoadAligned(coef + i);
      const __m128i negative = _mm_cmplt_epi16(level, zero);
      // Complement and add one where the level is negative. -32768 keeps the pattern 0x8000, which
      // the unsigned multiplications below read correctly as 32768.
      const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(level, negative), negative);
      const __m128i low = _mm_mullo_epi16(magnitude, factor);
      const __m128i high = _mm_mulhi_epu16(magnitude, factor);
      // For a level of -3, q = 5 gives 30 + 5 = 35 and then -35; q = 4 gives a magnitude of 24 + 3
      // = 27. Saturation to 32767 keeps the signed minimum below valid.
      const __m128i product = _mm_packs_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), offset),
                                              _mm_add_epi32(_mm_unpackhi_epi16(low, high), offset));
      const __m128i limit = _mm_sub_epi16(simd::Splat16(2047), negative);  // 2048 if negative
      const __m128i limited = _mm_min_epi16(product, limit);
      const __m128i signed_ = _mm_sub_epi16(_mm_xor_si128(limited, negative), negative);
      // A zero level has picked up the bare offset by now, 3 when q is 4, so it must be masked
      // out.
      simd::PutAligned(coef + i, _mm_andnot_si128(_mm_cmpeq_epi16(level, zero), signed_));
    }
    coef[0] = static_cast<int16_t>(dc);
  }
}

constexpr HalfpelFn Mpeg4Dec_McHalfpel16x16_Sse2 = McHalfpel_Sse2<16, 16, Store::kPut>;
constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg16x16_Sse2 = McHalfpel_Sse2<16, 16, Store::kAverage>;
constexpr HalfpelFn Mpeg4Dec_McHalfpel8x8_Sse2 = McHalfpel_Sse2<8, 8, Store::kPut>;
constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg8x8_Sse2 = McHalfpel_Sse2<8, 8, Store::kAverage>;
// Four rows of one chroma field: the caller passes twice the plane's stride, which leaves the
// other field's rows untouched.
constexpr HalfpelFn Mpeg4Dec_McField_Sse2 = McHalfpel_Sse2<8, 4, Store::kPut>;
constexpr HalfpelFn Mpeg4Dec_McFieldAvg_Sse2 = McHalfpel_Sse2<8, 4, Store::kAverage>;

}  // namespace

// Writes the same two mcHalfpelAvg entries as InstallSseKernels, so on one table the later of the
// two calls decides which form runs.
void InstallSse2Kernels(Mpeg4KernelTable& table) {
  table.idctPut = Mpeg4Dec_IdctPut_Sse2;
  table.idctAdd = Mpeg4Dec_IdctAdd_Sse2;
  table.mcHalfpel[kBlock16x16] = Mpeg4Dec_McHalfpel16x16_Sse2;
  table.mcHalfpel[kBlock8x8] = Mpeg4Dec_McHalfpel8x8_Sse2;
  table.mcHalfpelAvg[kBlock16x16] = Mpeg4Dec_McHalfpelAvg16x16_Sse2;
  table.mcHalfpelAvg[kBlock8x8] = Mpeg4Dec_McHalfpelAvg8x8_Sse2;
  table.mcHalfpel8x4 = Mpeg4Dec_McField_Sse2;
  table.mcHalfpelAvg8x4 = Mpeg4Dec_McFieldAvg_Sse2;
  table.average8x8 = Mpeg4Dec_Average8x8_Sse2;
  table.dequantIntraH263 = Mpeg4Dec_DequantIntraH263_Sse2;
}

}  // namespace zorik::mpeg4
