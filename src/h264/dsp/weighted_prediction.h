// Explicit and implicit weighted sample prediction, H.264 8.4.2.3.2, from predictions held at
// row stride 16.
#pragma once

#include <cstdint>

#include "common/arithmetic.h"
#include "h264/dsp/dsp.h"

namespace zorik::h264 {

// kWidth counts bytes: a chroma block of n pairs is 2n wide, and its even bytes take the first
// weight and offset, its odd bytes the second.
template <int kWidth, int kHeight, int kComponents>
void Weight(uint8_t* dst, const uint8_t* prediction, int stride, WeightArgument<kComponents> weight,
            WeightArgument<kComponents> offset, int logWd) {
  // Half of the divisor, so the shift rounds to nearest; at logWd 0 nothing is shifted, and 1 <<
  // -1 would be undefined.
  const int round = logWd >= 1 ? 1 << (logWd - 1) : 0;
  for (int y = 0; y < kHeight; ++y, dst += stride, prediction += 16) {
    for (int x = 0; x < kWidth; ++x) {
      // With one component this stays 0, so luma uses a single weight; with two it alternates 0, 1
      // along the row.
      const int c = x % kComponents;
      const int product = WrappingMultiply(prediction[x], ComponentOf(weight, c));
      // The offset is added after the shift, so it counts in whole sample steps. With logWd 5,
      // weight 40 and offset -3, a sample of 100 gives (4000 + 16) >> 5 = 125, then 122. Clipping
      // comes last, since a sum out of range must not be cut to a byte before it.
      dst[x] =
          ClipSample(WrappingAdd(WrappingAdd(product, round) >> logWd, ComponentOf(offset, c)));
    }
  }
}

// Blends two predictions in one rounding step, so no precision is lost between them. The one
// offset serves both, so the caller has to combine the two lists' offsets beforehand.
template <int kWidth, int kHeight, int kComponents>
void BiWeight(uint8_t* dst, const uint8_t* prediction0, const uint8_t* prediction1, int stride,
              WeightArgument<kComponents> weight0, WeightArgument<kComponents> weight1,
              WeightArgument<kComponents> offset, int shift) {
  // Needs a shift of at least 1; unlike Weight, there is no branch for 0.
  const int round = 1 << (shift - 1);
  for (int y = 0; y < kHeight; ++y, dst += stride, prediction0 += 16, prediction1 += 16) {
    for (int x = 0; x < kWidth; ++x) {
      const int c = x % kComponents;
      const int sum = WrappingAdd(WrappingMultiply(prediction0[x], ComponentOf(weight0, c)),
                                  WrappingMultiply(prediction1[x], ComponentOf(weight1, c)));
      // Weights 32 and 32 with shift 6 give the rounded average: samples 100 and 50 make (4800 +
      // 32) >> 6 = 75.
      dst[x] = ClipSample(WrappingAdd(WrappingAdd(sum, round) >> shift, ComponentOf(offset, c)));
    }
  }
}

inline constexpr WeightLumaKernel H264Dsp_WeightLuma16x16_C = Weight<16, 16, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma16x8_C = Weight<16, 8, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma8x16_C = Weight<8, 16, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma8x8_C = Weight<8, 8, 1>;
inline constexpr WeightLumaKernel H264Dsp_WeightLuma4x4_C = Weight<4, 4, 1>;
// The chroma names count sample pairs, the template width bytes: 8x8 is 16 bytes by 8 rows.
inline constexpr WeightChromaKernel H264Dsp_WeightChroma8x8_C = Weight<16, 8, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma8x4_C = Weight<16, 4, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma4x8_C = Weight<8, 8, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma4x4_C = Weight<8, 4, 2>;
inline constexpr WeightChromaKernel H264Dsp_WeightChroma2x2_C = Weight<4, 2, 2>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma16x16_C = BiWeight<16, 16, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma16x8_C = BiWeight<16, 8, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma8x16_C = BiWeight<8, 16, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma8x8_C = BiWeight<8, 8, 1>;
inline constexpr BiWeightLumaKernel H264Dsp_BiWeightLuma4x4_C = BiWeight<4, 4, 1>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma8x8_C = BiWeight<16, 8, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma8x4_C = BiWeight<16, 4, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma4x8_C = BiWeight<8, 8, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma4x4_C = BiWeight<8, 4, 2>;
inline constexpr BiWeightChromaKernel H264Dsp_BiWeightChroma2x2_C = BiWeight<4, 2, 2>;

}  // namespace zorik::h264
