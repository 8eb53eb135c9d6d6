// Chroma sample interpolation, H.264 8.4.2.2.2, on the interleaved Cb/Cr plane: both components
// of a block of kWidth x kHeight chroma samples in one pass.
#pragma once

#include <cstdint>

#include "common/kernel.h"
#include "h264/dsp/dsp.h"

namespace zorik::h264 {

// The four weights sum to 64, so the result needs no clipping. Reads kWidth + 1 pairs and
// kHeight + 1 rows.
template <int kWidth, int kHeight, Store kStore>
void PredictChroma(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                   const int16_t* mv) {
  const int fx = mv[0] & 7, fy = mv[1] & 7;
  src += 2 * (mv[0] >> 3) + (mv[1] >> 3) * srcStride;
  const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
  for (int y = 0; y < kHeight; ++y, src += srcStride, dst += dstStride) {
    const uint8_t* below = src + srcStride;
    for (int x = 0; x < 2 * kWidth; ++x) {
      const int value = (a * src[x] + b * src[x + 2] + c * below[x] + d * below[x + 2] + 32) >> 6;
      StoreSample<kStore>(dst[x], value);
    }
  }
}

inline constexpr MotionKernel H264Dsp_PutChroma8x8_C = PredictChroma<8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x8_C = PredictChroma<8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma8x4_C = PredictChroma<8, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x4_C = PredictChroma<8, 4, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x8_C = PredictChroma<4, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x8_C = PredictChroma<4, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x4_C = PredictChroma<4, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x4_C = PredictChroma<4, 4, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma2x2_C = PredictChroma<2, 2, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma2x2_C = PredictChroma<2, 2, Store::kAverage>;

}  // namespace zorik::h264
