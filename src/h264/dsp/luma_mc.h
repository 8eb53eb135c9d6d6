// Luma sample interpolation, H.264 8.4.2.2.1: the 6-tap half samples b, h and j and the quarter
// samples between them, put or averaged into the destination.
#pragma once

#include <cstdint>

#include "common/arithmetic.h"
#include "common/kernel.h"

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
  uint8_t full[kHeight + 1][kWidth + 1];
  uint8_t b[kHeight + 1][kWidth];
  uint8_t h[kHeight][kWidth + 1];
  uint8_t j[kHeight][kWidth];
  const bool needB = fx != 0, needH = fy != 0, needJ = fx == 2 && fy != 0;
  const bool needJ2 = fy == 2 && fx != 0;
  for (int y = 0; y <= kHeight; ++y) {
    for (int x = 0; x <= kWidth; ++x) full[y][x] = src[y * stride + x];
  }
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
  const auto average = [](int p, int q) { return static_cast<uint8_t>((p + q + 1) >> 1); };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int value;
      switch (fx + 4 * fy) {
        case 0:
          value = full[y][x];
          break;
        case 1:
          value = average(full[y][x], b[y][x]);
          break;
        case 2:
          value = b[y][x];
          break;
        case 3:
          value = average(full[y][x + 1], b[y][x]);
          break;
        case 4:
          value = average(full[y][x], h[y][x]);
          break;
        case 5:
          value = average(b[y][x], h[y][x]);
          break;
        case 6:
          value = average(b[y][x], j[y][x]);
          break;
        case 7:
          value = average(b[y][x], h[y][x + 1]);
          break;
        case 8:
          value = h[y][x];
          break;
        case 9:
          value = average(h[y][x], j[y][x]);
          break;
        case 10:
          value = j[y][x];
          break;
        case 11:
          value = average(j[y][x], h[y][x + 1]);
          break;
        case 12:
          value = average(full[y + 1][x], h[y][x]);
          break;
        case 13:
          value = average(h[y][x], b[y + 1][x]);
          break;
        case 14:
          value = average(j[y][x], b[y + 1][x]);
          break;
        default:
          value = average(h[y][x + 1], b[y + 1][x]);
          break;
      }
      out[16 * y + x] = static_cast<uint8_t>(value);
    }
  }
}

}  // namespace luma_internal

// Reads 2 samples before and 3 after the block in each filtered direction.
template <int kWidth, int kHeight, Store kStore>
void PredictLuma(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                 const int16_t* mv) {
  alignas(16) uint8_t prediction[16 * 16];
  src += (mv[0] >> 2) + (mv[1] >> 2) * srcStride;
  luma_internal::Interpolate<kWidth, kHeight>(src, srcStride, mv[0] & 3, mv[1] & 3, prediction);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      StoreSample<kStore>(dst[y * dstStride + x], prediction[16 * y + x]);
  }
}

}  // namespace zorik::h264
