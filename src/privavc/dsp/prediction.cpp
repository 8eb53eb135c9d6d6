// Luma and chroma motion compensation, the averages of bi-prediction and the line average.
#include <cstddef>
#include <cstring>

#include "common/arithmetic.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {
namespace portable {
namespace {

constexpr int kBlock = 16;

// The whole-sample position of the luma filters. The source comes first.
void PrivAvcDec_CopyBlock16(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < kBlock; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, kBlock);
}

// H.264 8.4.2.2.1: taps 1, -5, 20, 20, -5, 1 on the samples at offsets -2..3.
inline int SixTap(const uint8_t* s, ptrdiff_t step) {
  // The taps sum to 32. For 8-bit samples the result lies between -2550 and 10710, so it fits 16
  // bits unclipped.
  return s[-2 * step] - 5 * s[-step] + 20 * s[0] + 20 * s[step] - 5 * s[2 * step] + s[3 * step];
}

// Four-tap weights on the samples at offsets -1..2, by fraction, and their shifts.
constexpr int kFourTap[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
// Each shift matches the sum of its row of weights: 1, 64, 16 and 64.
constexpr int kFourTapShift[4] = {0, 6, 4, 6};

inline int FourTap(const uint8_t* s, ptrdiff_t step, int f) {
  const int* t = kFourTap[f];
  return t[0] * s[-step] + t[1] * s[0] + t[2] * s[step] + t[3] * s[2 * step];
}

void PrivAvcDec_LumaMcBilinear_C(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                 int fx, int fy) {
  // Only half-sample positions exist for this filter; a quarter fraction is read as the half
  // below it.
  fx &= 2;
  fy &= 2;
  for (int y = 0; y < kBlock; ++y, dst += dstStride, src += srcStride) {
    const uint8_t* below = src + srcStride;
    for (int x = 0; x < kBlock; ++x) {
      int value = src[x];
      // The diagonal averages twice and rounds up each time. Samples 0 and 1 above 0 and 0 give 1
      // and 0, then 1, where one average of all four would give 0.
      if (fx && fy) {
        value = RoundedAverage(RoundedAverage(src[x], src[x + 1]),
                               RoundedAverage(below[x], below[x + 1]));
      } else if (fx) {
        value = RoundedAverage(src[x], src[x + 1]);
      } else if (fy) {
        value = RoundedAverage(src[x], below[x]);
      }
      dst[x] = static_cast<uint8_t>(value);
    }
  }
}

void PrivAvcDec_LumaMc6Tap_C(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int fx,
                             int fy) {
  // Indexes kSixTapPicks: fx = 3, fy = 1 gives 7, the average of b and the h one column to the
  // right.
  const int position = fx + 4 * fy;
  if (position == 0) return PrivAvcDec_CopyBlock16(src, dst, srcStride, dstStride);
  // Clipped half samples: b (horizontal) for rows 0..16, h (vertical) for columns 0..16, j.
  uint8_t b[kBlock + 1][kBlock + 1], h[kBlock + 1][kBlock + 1], j[kBlock][kBlock];
  // One row and column more than the block, because a pick may lie one further. Every fractional
  // position thus reads source rows and columns from -2 to 19, which the reference must provide,
  // even if its picks use fewer.
  for (int y = 0; y <= kBlock; ++y) {
    const uint8_t* row = src + y * srcStride;
    for (int x = 0; x <= kBlock; ++x) {
      b[y][x] = ClipSample((SixTap(row + x, 1) + 16) >> 5);
      h[y][x] = ClipSample((SixTap(row + x, srcStride) + 16) >> 5);
    }
  }
  const SixTapPick(&picks)[2] = kSixTapPicks[position];
  // Only the positions that pick j pay for its second pass; `j` stays unset for the others and is
  // not read.
  if (picks[0].sample == kJ || picks[1].sample == kJ) {
    int16_t b1[kBlock + 5][kBlock];  // unclipped horizontal sums of rows -2..18
    for (int y = 0; y < kBlock + 5; ++y) {
      const uint8_t* row = src + (y - 2) * srcStride;
      for (int x = 0; x < kBlock; ++x) b1[y][x] = static_cast<int16_t>(SixTap(row + x, 1));
    }
    for (int y = 0; y < kBlock; ++y) {
      for (int x = 0; x < kBlock; ++x) {
        // Works on the unclipped sums, since clipping between the passes would change the result.
        // Each pass multiplies by 32, hence the shift by 10: a flat area of 100 gives sums of
        // 3200, then 102400, and 100 again.
        const int j1 = b1[y][x] - 5 * b1[y + 1][x] + 20 * b1[y + 2][x] + 20 * b1[y + 3][x] -
                       5 * b1[y + 4][x] + b1[y + 5][x];
        j[y][x] = ClipSample((j1 + 512) >> 10);
      }
    }
  }
  // Offsets reach index 16 in b and h. `j` has no extra row or column, so a pick of kJ must have
  // zero offsets, as those in the table do.
  const auto value = [&](const SixTapPick& pick, int x, int y) -> int {
    x += pick.dx;
    y += pick.dy;
    switch (pick.sample) {
      case kG:
        return src[y * srcStride + x];
      case kB:
        return b[y][x];
      case kH:
        return h[y][x];
      default:
        return j[y][x];
    }
  };
  for (int y = 0; y < kBlock; ++y, dst += dstStride) {
    for (int x = 0; x < kBlock; ++x) {
      dst[x] = static_cast<uint8_t>(RoundedAverage(value(picks[0], x, y), value(picks[1], x, y)));
    }
  }
}

void PrivAvcDec_LumaMc4Tap_C(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int fx,
                             int fy) {
  if (fx == 0 && fy == 0) return PrivAvcDec_CopyBlock16(src, dst, srcStride, dstStride);
  if (fy == 0) {
    // Ties round down: the constant is half the divisor less one.
    const int shift = kFourTapShift[fx], rounding = (1 << (shift - 1)) - 1;
    for (int y = 0; y < kBlock; ++y, dst += dstStride, src += srcStride) {
      for (int x = 0; x < kBlock; ++x)
        dst[x] = ClipSample((FourTap(src + x, 1, fx) + rounding) >> shift);
    }
    return;
  }
  if (fx == 0) {
    // Vertical ties round up, unlike the horizontal ones: at the half position a sum of 24 gives
    // (24 + 8) >> 4 = 2 here, but (24 + 7) >> 4 = 1 along a row.
    const int shift = kFourTapShift[fy], rounding = 1 << (shift - 1);
    for (int y = 0; y < kBlock; ++y, dst += dstStride, src += srcStride) {
      for (int x = 0; x < kBlock; ++x) {
        dst[x] = ClipSample((FourTap(src + x, srcStride, fy) + rounding) >> shift);
      }
    }
    return;
  }
  // Vertical first, to a 16-bit intermediate of columns -1..17, then horizontal.
  const int shift = kFourTapShift[fx] + kFourTapShift[fy] - 7;
  // The first shift leaves exactly 7 bits of scale for the second pass. With fx = 1 and fy = 2 it
  // is 6 + 4 - 7 = 3: a flat 100 becomes 1600, then 200, then 12800, and 12800 >> 7 is 100. The
  // smallest shift is 1, so the rounding term stays valid.
  for (int y = 0; y < kBlock; ++y, dst += dstStride, src += srcStride) {
    int16_t t[kBlock + 3];
    // Entry c holds column c - 1, so t[x + 1] is the sample at x and the four taps start one
    // column to its left.
    for (int c = 0; c < kBlock + 3; ++c) {
      t[c] =
          static_cast<int16_t>((FourTap(src + c - 1, srcStride, fy) + (1 << (shift - 1))) >> shift);
    }
    const int* taps = kFourTap[fx];
    for (int x = 0; x < kBlock; ++x) {
      const int sum = taps[0] * t[x] + taps[1] * t[x + 1] + taps[2] * t[x + 2] + taps[3] * t[x + 3];
      // 63 and not 64, so ties round down as in the purely horizontal case.
      dst[x] = ClipSample((sum + 63) >> 7);
    }
  }
}

// H.264 8.4.2.2.2; the weights sum to 64, so the result needs no clipping.
void PrivAvcDec_ChromaMc8x8_C(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                              int dx, int dy) {
  // For dx = 2 and dy = 4 the weights are 24, 8, 24 and 8. The ninth row and column are read even
  // where their weight is 0.
  const int a = (8 - dx) * (8 - dy), b = dx * (8 - dy), c = (8 - dx) * dy, d = dx * dy;
  for (int y = 0; y < 8; ++y, dst += dstStride, src += srcStride) {
    const uint8_t* below = src + srcStride;
    for (int x = 0; x < 8; ++x) {
      dst[x] = static_cast<uint8_t>(
          (a * src[x] + b * src[x + 1] + c * below[x] + d * below[x + 1] + 32) >> 6);
    }
  }
}

template <int kSize>
void Average(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  // The sources are packed, so they advance by the block size, while the output follows its own
  // stride.
  for (int y = 0; y < kSize; ++y, dst += dstStride, a += kSize, b += kSize) {
    for (int x = 0; x < kSize; ++x) dst[x] = static_cast<uint8_t>(RoundedAverage(a[x], b[x]));
  }
}

void PrivAvcDec_Average16x16_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  Average<16>(dst, a, b, dstStride);
}

void PrivAvcDec_Average8x8_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  Average<8>(dst, a, b, dstStride);
}

void PrivAvcDec_LineAverage_C(const uint8_t* src, uint8_t* dst, int width, int lines) {
  for (int i = 0; i + 1 < lines; ++i, src += width, dst += width) {
    for (int x = 0; x < width; ++x)
      dst[x] = static_cast<uint8_t>(RoundedAverage(src[x], src[x + width]));
  }
  if (lines > 0) std::memcpy(dst, src, width);
}

}  // namespace
}  // namespace portable

// A filter added to LumaFilter needs an entry here, or its slot stays null wherever no faster form
// fills it.
void FillPredictionKernels(PrivAvcKernelTable& table) {
  table.lumaMc[kLumaBilinear] = portable::PrivAvcDec_LumaMcBilinear_C;
  table.lumaMc[kLuma6Tap] = portable::PrivAvcDec_LumaMc6Tap_C;
  table.lumaMc[kLuma4Tap] = portable::PrivAvcDec_LumaMc4Tap_C;
  table.chromaMc8x8 = portable::PrivAvcDec_ChromaMc8x8_C;
  table.average16x16 = portable::PrivAvcDec_Average16x16_C;
  table.average8x8 = portable::PrivAvcDec_Average8x8_C;
  table.lineAverage = portable::PrivAvcDec_LineAverage_C;
}

}  // namespace zorik::privavc
