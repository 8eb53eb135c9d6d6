// SIMD forms of explicit and implicit weighted sample prediction, H.264 8.4.2.3.2. The weighted
// sum, its rounding and its shift run in 32-bit lanes of a multiply-add, so that no default or
// explicit weight can saturate them; the result is packed to 16 bits before the offset is added.
#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// Per 32-bit lane the factor pair of the sample in that lane: chroma alternates Cb and Cr. A
// second factor of 0 serves one list.
template <int kComponents>
ZORIK_ALWAYS_INLINE __m128i Factors(WeightArgument<kComponents> first,
                                    WeightArgument<kComponents> second) {
  // The first factor fills the low 16 bits and the second the high 16. The mask keeps a negative
  // first factor from spilling its sign into the second: -1 and 3 give 0x0003FFFF. The second is
  // shifted as unsigned, so a negative one is well defined too.
  const auto pair = [&](int c) {
    const int high = second ? ComponentOf(second, c) : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(high) << 16 |
                                (ComponentOf(first, c) & 0xFFFF));
  };
  // _mm_set_epi32 takes its highest lane first, so lanes 0 and 2 get component 0 and lanes 1 and 3
  // component 1, the order in which the samples alternate.
  return kComponents == 1 ? _mm_set1_epi32(pair(0))
                          : _mm_set_epi32(pair(1), pair(0), pair(1), pair(0));
}

// `low` and `high` hold per sample its two multiply-add operands, kLanes samples in all.
template <int kLanes>
ZORIK_ALWAYS_INLINE __m128i Finish(__m128i low, __m128i high, __m128i factors, __m128i rounding,
                                   __m128i shift, __m128i offset) {
  // Each lane becomes (a * w0 + b * w1 + rounding) >> shift, with a sign-keeping shift since
  // weights may be negative. A sample of 100 with weight 40, rounding 16 and shift 5 gives 4016 >>
  // 5 = 125.
  const auto weigh = [&](__m128i pairs) {
    return _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, factors), rounding), shift);
  };
  const __m128i weighedLow = weigh(low);
  // Four samples unpack wholly into `low`, so `high` is not weighed and the upper half of the
  // packed result merely repeats the lower.
  const __m128i weighedHigh = kLanes == 4 ? weighedLow : weigh(high);
  // The shift has to come before the pack: two samples of 255 with weights of 127 sum to 64770,
  // too large for a signed 16-bit lane, while a shift of 1 leaves 32385.
  return Pack(_mm_adds_epi16(_mm_packs_epi32(weighedLow, weighedHigh), offset));
}

template <int kComponents>
ZORIK_ALWAYS_INLINE __m128i Offsets(WeightArgument<kComponents> offset) {
  // Offsets are laid out per 16-bit lane, unlike the factors, because they are added after the
  // pack.
  return kComponents == 1 ? Splat16(ComponentOf(offset, 0))
                          : SplatPair(ComponentOf(offset, 0), ComponentOf(offset, 1));
}

// kWidth counts bytes: a chroma block of n pairs is 2n wide.
template <int kLanes, int kWidth, int kHeight, int kComponents>
void Weight(uint8_t* dst, const uint8_t* prediction, int stride, WeightArgument<kComponents> weight,
            WeightArgument<kComponents> offset, int logWd) {
  // A logWd of 0 rounds nothing, and the test also avoids a shift by -1; a logWd of 5 gives 16.
  const int round = logWd >= 1 ? 1 << (logWd - 1) : 0;
  // The empty second argument tests false in Factors, which makes the high factor 0.
  const __m128i factors = Factors<kComponents>(weight, {});
  const __m128i rounding = _mm_set1_epi32(round), shift = _mm_cvtsi32_si128(logWd);
  const __m128i offsets = Offsets<kComponents>(offset), zero = _mm_setzero_si128();
  // Prediction rows lie 16 bytes apart whatever the block's width; only `dst` steps by the
  // picture's stride.
  for (int y = 0; y < kHeight; ++y, dst += stride, prediction += 16) {
    for (int x = 0; x < kWidth; x += kLanes) {
      const __m128i p = Row<kLanes>(prediction + x);
      const __m128i result =
          Finish<kLanes>(_mm_unpacklo_epi16(p, zero), _mm_unpackhi_epi16(p, zero), factors,
                         rounding, shift, offsets);
      Put<kLanes>(dst + x, result);
    }
  }
}

// `shift` is the whole shift, one more than the logWd of the standard's formula, and must be at
// least 1 for the rounding term. `offset` is the one already combined from both lists. Weights of
// 32 and 32 with shift 6 turn samples 100 and 103 into (3200 + 3296 + 32) >> 6 = 102.
template <int kLanes, int kWidth, int kHeight, int kComponents>
void BiWeight(uint8_t* dst, const uint8_t* prediction0, const uint8_t* prediction1, int stride,
              WeightArgument<kComponents> weight0, WeightArgument<kComponents> weight1,
              WeightArgument<kComponents> offset, int shift) {
  const __m128i factors = Factors<kComponents>(weight0, weight1);
  const __m128i rounding = _mm_set1_epi32(1 << (shift - 1)), count = _mm_cvtsi32_si128(shift);
  const __m128i offsets = Offsets<kComponents>(offset);
  for (int y = 0; y < kHeight; ++y, dst += stride, prediction0 += 16, prediction1 += 16) {
    for (int x = 0; x < kWidth; x += kLanes) {
      const __m128i p0 = Row<kLanes>(prediction0 + x), p1 = Row<kLanes>(prediction1 + x);
      // Interleaving puts the list 0 sample in the low half of each lane and the list 1 sample in
      // the high half, matching the order in Factors; swapping p0 and p1 would swap the weights.
      const __m128i result = Finish<kLanes>(_mm_unpacklo_epi16(p0, p1), _mm_unpackhi_epi16(p0, p1),
                                            factors, rounding, count, offsets);
      Put<kLanes>(dst + x, result);
    }
  }
}

}  // namespace

// The MMX forms serve the smallest shapes, four lanes wide, and the SSE2 forms all others.
inline constexpr WeightLumaKernel H264Dsp_WeightLuma4x4_Mmx = Weight<4, 4, 4, 1>;
// Two chroma pairs make a row of four bytes, so one pass covers each row.
inline constexpr WeightChromaKernel H264Dsp_WeightChroma2x2_Mmx = Weight<4, 4, 2, 2>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma4x4_Mmx = BiWeight<4, 4, 4, 1>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma2x2_Mmx = BiWeight<4, 4, 2, 2>;

// Blocks 16 bytes wide take two passes of eight lanes a row, those 8 wide take one.
inline constexpr WeightLumaKernel H264Dsp_WeightLuma16x16_Sse2 = Weight<8, 16, 16, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma16x8_Sse2 = Weight<8, 16, 8, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma8x16_Sse2 = Weight<8, 8, 16, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma8x8_Sse2 = Weight<8, 8, 8, 1>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma8x8_Sse2 = Weight<8, 16, 8, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma8x4_Sse2 = Weight<8, 16, 4, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma4x8_Sse2 = Weight<8, 8, 8, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma4x4_Sse2 = Weight<8, 8, 4, 2>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma16x16_Sse2 = BiWeight<8, 16, 16, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma16x8_Sse2 = BiWeight<8, 16, 8, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma8x16_Sse2 = BiWeight<8, 8, 16, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma8x8_Sse2 = BiWeight<8, 8, 8, 1>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma8x8_Sse2 = BiWeight<8, 16, 8, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma8x4_Sse2 = BiWeight<8, 16, 4, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma4x8_Sse2 = BiWeight<8, 8, 8, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma4x4_Sse2 = BiWeight<8, 8, 4, 2>;

void H264Dsp_FillWeightMmx(H264DspTable& table) {
  // Slots are named by luma shape, so the 4x4 slot of the chroma tables holds the 2x2 kernel.
  constexpr int kSmallest = static_cast<int>(Shape::k4x4);
  table.weightLuma[kSmallest] = H264Dsp_WeightLuma4x4_Mmx;
  table.weightChroma[kSmallest] = H264Dsp_WeightChroma2x2_Mmx;
  table.biWeightLuma[kSmallest] = H264Dsp_BiWeightLuma4x4_Mmx;
  table.biWeightChroma[kSmallest] = H264Dsp_BiWeightChroma2x2_Mmx;
}

void H264Dsp_FillWeightSse2(H264DspTable& table) {
  SetShapes(table.weightLuma, {H264Dsp_WeightLuma16x16_Sse2, H264Dsp_WeightLuma16x8_Sse2,
                               H264Dsp_WeightLuma8x16_Sse2, H264Dsp_WeightLuma8x8_Sse2});
  // Chroma kernels stand in the order of the luma list above, each at half the luma size both
  // ways, so that one shape index selects matching kernels.
  SetShapes(table.weightChroma, {H264Dsp_WeightChroma8x8_Sse2, H264Dsp_WeightChroma8x4_Sse2,
                                 H264Dsp_WeightChroma4x8_Sse2, H264Dsp_WeightChroma4x4_Sse2});
  SetShapes(table.biWeightLuma, {H264Dsp_BiWeightLuma16x16_Sse2, H264Dsp_BiWeightLuma16x8_Sse2,
                                 H264Dsp_BiWeightLuma8x16_Sse2, H264Dsp_BiWeightLuma8x8_Sse2});
  SetShapes(table.biWeightChroma, {H264Dsp_BiWeightChroma8x8_Sse2, H264Dsp_BiWeightChroma8x4_Sse2,
                                   H264Dsp_BiWeightChroma4x8_Sse2, H264Dsp_BiWeightChroma4x4_Sse2});
}

}  // namespace zorik::h264
