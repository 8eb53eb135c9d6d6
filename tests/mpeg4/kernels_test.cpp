/*
 * Tests the MPEG-4 kernels in two ways. A randomised comparison draws its inputs and runs a
 * prediction, a copy with an average, or a transform, holding the forms of kSse2Forms against the
 * portable one. The remaining tests take the portable table alone and compare it with fixed
 * results, or with FoldedHalfSample, which restates the 8-tap filter directly. Both ways are
 * needed: the comparison shows only that the forms agree, so an error common to all of them has to
 * show in the fixed values.
 */
#include "mpeg4/kernels.h"

#include <gtest/gtest.h>

#include "support/kernel_check.h"

namespace zorik::mpeg4 {
namespace {

using test::CompareKernelForms;
using test::KernelTrial;
using test::kSse2Forms;

// Every half-sample prediction, copy and average, and both transforms, against the portable
// forms; the harness also checks the samples around each block.
TEST(Mpeg4Kernels, EveryFormMatchesThePortableOne) {
  CompareKernelForms(
      Mpeg4Dec_InitKernels, kSse2Forms, [](const Mpeg4KernelTable& k, KernelTrial& trial) {
        const int rounding = trial.Int(0, 1), dx = trial.Int(-3, 3), dy = trial.Int(-3, 3);
        // A 16x16 block at a half-sample position also reads one more column and one more row,
        // hence 17 by 17.
        const auto src = trial.Samples(17, 17);
        const auto dst = trial.Samples(17, 17);  // the same stride as the source
        switch (trial.Int(0, 8)) {
          case 0:
            k.mcHalfpel[kBlock16x16](dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 1:
            k.mcHalfpelAvg[kBlock16x16](dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 2:
            k.mcHalfpel[kBlock8x8](dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 3:
            k.mcHalfpelAvg[kBlock8x8](dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 4:
            k.mcHalfpel8x4(dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 5:
            k.mcHalfpelAvg8x4(dst.data, src.data, src.stride, dx, dy, rounding);
            break;
          case 6:
            // The copy takes the left 8x8 block and the average the one beside it, so neither
            // result overwrites the other.
            k.copy8x8(dst.data, src.data, src.stride, rounding);
            k.average8x8(dst.data + 8, src.data + 8, src.stride, rounding);
            break;
          default: {
            int16_t* coef = trial.Values<int16_t>(64, -2048, 2047);
            (trial.Flag() ? k.idctPut : k.idctAdd)(coef, dst.data, dst.stride);
            break;
          }
        }
      });
}

// The half-sample rules with their rounding control, 7.6.2.1.
TEST(Mpeg4Kernels, HalfSampleRounding) {
  const Mpeg4KernelTable k = Mpeg4Dec_InitKernels(kCpuPortable);
  // With rounding r, two samples give (a + b + 1 - r) >> 1 and four give (sum + 2 - r) >> 2, so
  // 1020 + 1 still yields 255. In the averaged cases r is 1: an interpolated 1 joins the
  // destination's 0 as (0 + 1 + 1) >> 1 = 1, but a full sample as (0 + 1) >> 1 = 0.
  const struct {
    const char* reason;
    uint8_t a, b;  // the two rows of the source: a above b, all columns equal
    int dx, dy, rounding;
    uint8_t destination;
    bool average;
    int expected;
  } kCases[] = {
      {"four samples of 255 with rounding 1", 255, 255, 1, 1, 1, 0, false, 255},
      {"0 and 1 round down with rounding 1", 0, 1, 0, 1, 1, 0, false, 0},
      {"0 and 1 round up with rounding 0", 0, 1, 0, 1, 0, 0, false, 1},
      {"an averaged interpolation rounds up", 1, 1, 1, 0, 1, 0, true, 1},
      {"an averaged full sample keeps the rounding", 1, 1, 0, 0, 1, 0, true, 0},
  };
  for (const auto& c : kCases) {
    uint8_t src[17 * 17];
    for (int y = 0; y < 17; ++y) std::fill_n(src + 17 * y, 17, y % 2 ? c.b : c.a);
    uint8_t dst[17 * 17];
    std::fill_n(dst, sizeof(dst), c.destination);
    (c.average ? k.mcHalfpelAvg : k.mcHalfpel)[kBlock8x8](dst, src, 17, c.dx, c.dy, c.rounding);
    EXPECT_EQ(dst[0], c.expected) << c.reason;
    EXPECT_EQ(dst[8], c.destination) << c.reason << ": nothing right of the block";
  }
}

// One line of the 8-tap filter, written out with the weights that the mirroring folds in.
int FoldedHalfSample(const uint8_t* s, int i, int rounding) {
  // Positions before the block reflect: -1 reads sample 0, -2 reads 1 and -3 reads 2. For i = 0,
  // taps -6 and 20 meet on s[0] as 14, and 3 and 20 on s[1] as 23. Each row still sums to 32.
  static constexpr int kFirst[3][7] = {
      {14, 23, -7, 3, -1, 0, 0}, {-3, 19, 20, -6, 3, -1, 0}, {2, -6, 20, 20, -6, 3, -1}};
  int sum = 0;
  if (i < 3) {
    for (int t = 0; t < 7; ++t) sum += kFirst[i][t] * s[t];
  } else if (i > 12) {
    // The far edge reflects after sample 16, so the same rows run backwards: i = 15 puts the
    // weight 14 on s[16].
    for (int t = 0; t < 7; ++t) sum += kFirst[15 - i][t] * s[16 - t];
  } else {
    static constexpr int kTaps[8] = {-1, 3, -6, 20, 20, -6, 3, -1};
    for (int t = 0; t < 8; ++t) sum += kTaps[t] * s[i - 3 + t];
  }
  return std::clamp((sum + 16 - rounding) >> 5, 0, 255);
}

TEST(Mpeg4Kernels, QuarterSampleFiltersMirrorAtTheBlockEdges) {
  const Mpeg4KernelTable k = Mpeg4Dec_InitKernels(kCpuPortable);
  KernelTrial trial(7);
  const auto src = trial.Samples(17, 17);
  for (const int rounding : {0, 1}) {
    uint8_t dst[17 * 32] = {};
    // Horizontal half sample, near sample 0 and near sample 1.
    for (int variant = 0; variant < 3; ++variant) {
      // A dx of 2 is the half sample itself; 1 and 3 average it with the full sample to its left
      // or right. A full sample of 10 and a half sample of 13 give 12 with rounding 0 and 11 with
      // rounding 1.
      McQpel<16, 16, Store::kPut>(k, dst, src.data, dst, 32, 1 + variant, 0, rounding);
      // McQpel uses `dst` as its scratch only in the two-dimensional case.
      for (int x = 0; x < 16; ++x) {
        const int h = FoldedHalfSample(src.data, x, rounding);
        const int expected = variant == 1   ? h
                             : variant == 0 ? (src.data[x] + h + 1 - rounding) >> 1
                                            : (src.data[x + 1] + h + 1 - rounding) >> 1;
        ASSERT_EQ(dst[x], expected) << "variant " << variant << ", x " << x;
      }
    }
  }
  // A flat block stays flat in every case.
  uint8_t flat[17 * 32], out[17 * 32], scratch[18 * 32];
  std::fill_n(flat, sizeof(flat), 255);
  for (int dx = 0; dx < 4; ++dx) {
    for (int dy = 0; dy < 4; ++dy) {
      McQpel<16, 16, Store::kPut>(k, out, flat, scratch, 32, dx, dy, 1);
      McQpel<8, 8, Store::kAverage>(k, out, flat, scratch, 32, dx, dy, 1);
      // The last sample of the 16x16 block. The filter keeps 255 because its weights sum to 32:
      // (32 * 255 + 15) >> 5 = 255.
      EXPECT_EQ(out[15 * 32 + 15], 255) << dx << ", " << dy;
    }
  }
}

TEST(Mpeg4Kernels, IntraDequantisation) {
  const Mpeg4KernelTable k = Mpeg4Dec_InitKernels(kCpuPortable);
  int16_t coef[6 * 64] = {};
  const int scalers[2] = {8, 8};
  coef[1] = 1, coef[2] = -1, coef[64] = 40;
  // An even quantiser subtracts one: 2 * 2 * 1 + 2 - 1 = 5. The odd 3 below gives 2 * 3 * 1 + 3 =
  // 9, after coef[1] is set again because the kernel works in place.
  k.dequantIntraH263(coef, 2, scalers, nullptr);
  EXPECT_EQ(coef[1], 5);
  EXPECT_EQ(coef[2], -5);
  coef[1] = 1;
  k.dequantIntraH263(coef, 3, scalers, nullptr);
  EXPECT_EQ(coef[1], 9);
  uint8_t matrix[64];
  std::fill_n(matrix, 64, 255);
  int16_t mpeg[6 * 64] = {};
  mpeg[1] = 40;
  // 2 * 40 * 255 * 31 / 16 = 39525, which clips to 2047. That is also the block's sum, and being
  // odd it leaves coefficient 63 alone.
  k.dequantIntraMpeg(mpeg, 31, scalers, matrix);
  EXPECT_EQ(mpeg[1], 2047);
  EXPECT_EQ(mpeg[63], 0) << "an odd sum needs no mismatch control";
}

}  // namespace
}  // namespace zorik::mpeg4
