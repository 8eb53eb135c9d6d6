// Luma sample interpolation, H.264 8.4.2.2.1: the 6-tap half samples b, h and j and the quarter
// samples between them, put or averaged into the destination.
#pragma once

#include <cstdint>

#include "common/arithmetic.h"
#include "common/kernel.h"
#include "h264/dsp/dsp.h"

namespace zorik::h264 {

namespace luma_internal {

// The 6-tap sum of six samples `step` apart, centred between the third and the fourth.
inline int Taps(const uint8_t* p, int step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

inline int Taps(const int* p, int step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// The prediction of a kWidth x kHeight block at `src`, which already includes the vector's
// integer part, for the fractional position (fx, fy), into `out` at row stride 16.
template <int kWidth, int kHeight>
void Interpolate(const uint8_t* src, int stride, int fx, int fy, uint8_t* out) {
  // Half samples: b to the right of each sample (row y), h below it (column x), j at the centre;
  // one extra row and column serve the quarter positions that lie beyond them.
  uint8_t b[kHeight + 1][kWidth];
  uint8_t h[kHeight][kWidth + 1];
  uint8_t j[kHeight][kWidth];
  const bool needB = fx != 0, needH = fy != 0, needJ = fx == 2 && fy != 0;
  const bool needJ2 = fy == 2 && fx != 0;
  if (needB) {
    for (int y = 0; y <= kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        b[y][x] = ClipSample((Taps(src + y * stride + x, 1) + 16) >> 5);
    }
  }
  if (needH) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x <= kWidth; ++x) {
        h[y][x] = ClipSample((Taps(src + y * stride + x, stride) + 16) >> 5);
      }
    }
  }
  if (needJ || needJ2) {
    int column[kHeight + 5];
    for (int x = 0; x < kWidth; ++x) {
      for (int y = -2; y < kHeight + 3; ++y) column[y + 2] = Taps(src + y * stride + x, 1);
      for (int y = 0; y < kHeight; ++y) j[y][x] = ClipSample((Taps(column + y + 2, 1) + 512) >> 10);
    }
  }
  // One loop for each position, so that the compiler sees a fixed formula.
  const auto fill = [out](auto sample) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) out[16 * y + x] = static_cast<uint8_t>(sample(x, y));
    }
  };
  const auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
  switch (fx + 4 * fy) {
    case 0:
      return fill([&](int x, int y) { return src[y * stride + x]; });
    case 1:
      return fill([&](int x, int y) { return avg(src[y * stride + x], b[y][x]); });
    case 2:
      return fill([&](int x, int y) { return b[y][x]; });
    case 3:
      return fill([&](int x, int y) { return avg(src[y * stride + x + 1], b[y][x]); });
    case 4:
      return fill([&](int x, int y) { return avg(src[y * stride + x], h[y][x]); });
    case 5:
      return fill([&](int x, int y) { return avg(b[y][x], h[y][x]); });
    case 6:
      return fill([&](int x, int y) { return avg(b[y][x], j[y][x]); });
    case 7:
      return fill([&](int x, int y) { return avg(b[y][x], h[y][x + 1]); });
    case 8:
      return fill([&](int x, int y) { return h[y][x]; });
    case 9:
      return fill([&](int x, int y) { return avg(h[y][x], j[y][x]); });
    case 10:
      return fill([&](int x, int y) { return j[y][x]; });
    case 11:
      return fill([&](int x, int y) { return avg(j[y][x], h[y][x + 1]); });
    case 12:
      return fill([&](int x, int y) { return avg(src[(y + 1) * stride + x], h[y][x]); });
    case 13:
      return fill([&](int x, int y) { return avg(h[y][x], b[y + 1][x]); });
    case 14:
      return fill([&](int x, int y) { return avg(j[y][x], b[y + 1][x]); });
    default:
      return fill([&](int x, int y) { return avg(h[y][x + 1], b[y + 1][x]); });
  }
}

}  // namespace luma_internal

// Reads 2 samples before and 3 after the block in each filtered direction.
template <int kWidth, int kHeight, Store kStore>
void PredictLuma(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                 const int16_t* mv) {
  alignas(16) uint8_t prediction[16 * 16];
  src += (mv[0] >> 2) + (mv[1] >> 2) * srcStride;
  if ((mv[0] & 3) == 0 && (mv[1] & 3) == 0) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        StoreSample<kStore>(dst[y * dstStride + x], src[y * srcStride + x]);
    }
    return;
  }
  luma_internal::Interpolate<kWidth, kHeight>(src, srcStride, mv[0] & 3, mv[1] & 3, prediction);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      StoreSample<kStore>(dst[y * dstStride + x], prediction[16 * y + x]);
  }
}

inline constexpr MotionKernel H264Dsp_PutLuma16x16_C = PredictLuma<16, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x16_C = PredictLuma<16, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma16x8_C = PredictLuma<16, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x8_C = PredictLuma<16, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x16_C = PredictLuma<8, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x16_C = PredictLuma<8, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x8_C = PredictLuma<8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x8_C = PredictLuma<8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma4x4_C = PredictLuma<4, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma4x4_C = PredictLuma<4, 4, Store::kAverage>;

}  // namespace zorik::h264
