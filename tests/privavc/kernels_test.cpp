// Every SIMD kernel against its portable twin, and the worked values that catch a misreading.
#include "privavc/dsp/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../support/kernel_check.h"

namespace zorik::privavc {
namespace {

using test::Block;
using test::CompareKernelForms;
using test::KernelTrial;
using test::kSse2Forms;
using test::Texture;

// Coefficients of a transform: small ones, or extremes that make the 16-bit arithmetic wrap.
int16_t* Coefficients(KernelTrial& trial, int count) {
  // One flag picks both bounds, so a block is small or extreme as a whole. Small values with a
  // scale of up to 80 stay within 16 bits, as 64 * 80 = 5120, while 2047 * 80 = 163760 does not.
  const bool extreme = trial.Flag();
  int16_t* values = trial.Values<int16_t>(count, extreme ? -2048 : -64, extreme ? 2047 : 64);
  // About one value in four becomes zero, which mixes empty positions into every kind of block.
  for (int i = 0; i < count; ++i) {
    if (trial.Int(0, 3) == 0) values[i] = 0;
  }
  return values;
}

TEST(PrivavcKernels, TransformsMatchPortable) {
  CompareKernelForms(
      PrivAvcDec_InitKernelTable, kSse2Forms,
      [](const PrivAvcKernelTable& table, KernelTrial& trial) {
        // 16-byte aligned like the macroblock buffer and the rows.
        int16_t* row = trial.Values<int16_t>(8, 1, trial.Flag() ? 80 : 4000);
        const Block<uint8_t> luma = trial.Samples(8, 8);
        // The transform clears the coefficients it is given, as TransformWorkedValues checks, so
        // each call here draws its own. The scale row is only read and serves three of the
        // kernels.
        table.idct8x8As4x4Add(luma.data, Coefficients(trial, 96), row, luma.stride);
        // 24 values: the three rows of the 8x8 dequantisation.
        const int16_t* rows8x8 = trial.Values<int16_t>(24, 1, trial.Flag() ? 80 : 4000);
        const Block<uint8_t> block8x8 = trial.Samples(8, 8);
        table.idct8x8Add(block8x8.data, Coefficients(trial, 64), rows8x8, block8x8.stride);
        const Block<uint8_t> block4x4 = trial.Samples(4, 4);
        table.idct4x4Add(block4x4.data, Coefficients(trial, 16), row, block4x4.stride);
        const Block<uint8_t> chroma = trial.Samples(8, 8);
        table.chromaIdctAdd(chroma.data, Coefficients(trial, 64), row, chroma.stride);
      });
}

TEST(PrivavcKernels, PredictionsMatchPortable) {
  CompareKernelForms(
      PrivAvcDec_InitKernelTable, kSse2Forms,
      [](const PrivAvcKernelTable& table, KernelTrial& trial) {
        const Block<uint8_t> reference = trial.Samples(16 + 8, 16 + 8, Texture::kAny);
        // Starting at column 3 and row 3 leaves three samples before the 16x16 block and five
        // after it, room for the filter taps that reach outside the block.
        const uint8_t* src = reference.data + 3 * reference.stride + 3;
        for (int filter = 0; filter < kLumaFilters; ++filter) {
          const Block<uint8_t> luma = trial.Samples(16, 16);
          table.lumaMc[filter](luma.data, luma.stride, src, reference.stride, trial.Int(0, 3),
                               trial.Int(0, 3));
        }
        const Block<uint8_t> chroma = trial.Samples(8, 8);
        // The chroma block starts at the reference's first sample: its interpolation in eighths
        // reads only the sample itself and the neighbours to the right and below.
        table.chromaMc8x8(chroma.data, chroma.stride, reference.data, reference.stride,
                          trial.Int(0, 7), trial.Int(0, 7));
        const Block<uint8_t> average16 = trial.Samples(16, 16);
        table.average16x16(average16.data, trial.Values<uint8_t>(256, 0, 255),
                           trial.Values<uint8_t>(256, 0, 255), average16.stride);
        const Block<uint8_t> average8 = trial.Samples(8, 8);
        table.average8x8(average8.data, trial.Values<uint8_t>(64, 0, 255),
                         trial.Values<uint8_t>(64, 0, 255), average8.stride);
        // Widths from 1 to 40 include odd ones and ones that are no multiple of a 16-byte
        // register, so the leftover samples at a line's end are compared too. Source and
        // destination are packed, with no gap between lines.
        const int width = trial.Int(1, 40), lines = trial.Int(1, 5);
        const uint8_t* source = trial.Values<uint8_t>(width * lines, 0, 255);
        table.lineAverage(source, trial.Values<uint8_t>(width * lines, 0, 0), width, lines);
      });
}

TEST(PrivavcKernels, MacroblockFiltersMatchPortable) {
  CompareKernelForms(
      PrivAvcDec_InitKernelTable, kSse2Forms,
      [](const PrivAvcKernelTable& table, KernelTrial& trial) {
        // A macroblock with a neighbour on each side, smooth so that the thresholds pass.
        const Block<uint8_t> luma = trial.Samples(48, 32, Texture::kSmooth);
        const Block<uint8_t> cb = trial.Samples(16, 16, Texture::kSmooth);
        const Block<uint8_t> cr = trial.Samples(16, 16, Texture::kSmooth);
        // MacroblockPlanes carries the luma stride alone, and the chroma stride is taken as half
        // of it. Without this relation the filters would step through cb and cr wrongly.
        ASSERT_EQ(cb.stride * 2, luma.stride);
        // A step of up to the whole range at a column and a row of the edges' grid, so that the
        // steps across an edge reach the clipping of the filters' arithmetic.
        if (trial.Flag()) {
          // Away from the corner the macroblock starts at column 8 and row 8, so its edges lie at
          // 8, 12, 16 and 20. Multiples of 4 can therefore put the step exactly on an edge, and
          // also outside the macroblock.
          const int column = 4 * trial.Int(0, 11), row = 4 * trial.Int(0, 7);
          const int across = trial.Int(-255, 255), down = trial.Int(-255, 255);
          for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
              uint8_t& sample = luma.data[y * luma.stride + x];
              sample = static_cast<uint8_t>(
                  std::clamp(sample + (x >= column ? across : 0) + (y >= row ? down : 0), 0, 255));
            }
          }
        }
        PrivAvcEdgeStrengths strengths;
        const bool strongLeft = trial.Flag(), strongTop = trial.Flag();
        // The first 16 strengths belong to the vertical edges and the last 16 to the horizontal
        // ones, four to an edge. Strength 4 is set only on the first edge of each group, the
        // macroblock's left and top border.
        for (int i = 0; i < 32; ++i) strengths.bs[i] = static_cast<uint8_t>(trial.Int(0, 3));
        if (strongLeft) std::memset(strengths.bs, 4, 4);
        if (strongTop) std::memset(strengths.bs + 16, 4, 4);
        const int q = trial.Int(0, 51), qc = trial.Int(0, 51);
        const EdgeThresholds lumaT{kH264Alpha[q], kH264Beta[q], Tc0Row(q)};
        const EdgeThresholds chromaT{kH264Alpha[qc], kH264Beta[qc], Tc0Row(qc)};
        // At the picture's top-left corner the left and top edges are off, and nothing before
        // the planes may be touched.
        const bool corner = trial.Int(0, 3) == 0;
        // This must follow the two strong settings above, since it has to override a 4 as well as
        // the random strengths.
        if (corner) {
          std::memset(strengths.bs, 0, 4);
          std::memset(strengths.bs + 16, 0, 4);
        }
        // Off the corner, luma has 8 samples to the left and above and chroma 4. In the corner
        // both offsets are 0, so the macroblock begins at the first sample of each plane.
        const int lumaAt = corner ? 0 : 8 * luma.stride + 8;
        const int chromaAt = corner ? 0 : 4 * cb.stride + 4;
        const MacroblockPlanes planes{
            luma.data + lumaAt, {cb.data + chromaAt, cr.data + chromaAt}, luma.stride};
        // Both filters take the same planes and strengths. The legacy one receives table indices
        // where the other receives the thresholds themselves.
        if (trial.Flag()) {
          table.deblockMacroblock(planes, strengths, lumaT, chromaT);
        } else {
          table.deblockMacroblockLegacy(planes, strengths, trial.Int(0, kLegacyDeblockIndices - 1),
                                        trial.Int(0, kLegacyDeblockIndices - 1));
        }
      },
      /*rounds=*/2000);
}

// The transforms' arithmetic on single coefficients, in every form.
TEST(PrivavcKernels, TransformWorkedValues) {
  for (const CpuFeatures features : {kCpuPortable, kCpuSse2}) {
    const PrivAvcKernelTable table = PrivAvcDec_InitKernelTable(features);
    struct Case {
      const char* reason;
      int coefficient, scale, prediction, expected;
    };
    // A lone first coefficient reaches its 4x4 block as (coefficient * scale + 32) >> 6. So 31
    // gives 63 >> 6 = 0, and -33 gives -1 >> 6 = -1, because the shift rounds towards minus
    // infinity. 640 gives 10, and 250 + 10 clips to 255. 2000 * 40 = 80000 loses 65536 and leaves
    // 14464, which gives 14496 >> 6 = 226.
    const Case kCases[] = {
        {"64 with a unit row adds 1", 64, 1, 100, 101},
        {"31 adds nothing", 31, 1, 100, 100},
        {"-33 subtracts 1", -33, 1, 100, 99},
        {"a sum above 255 clips", 640, 1, 250, 255},
        {"a sum below 0 clips", -640, 1, 3, 0},
        {"2000 x 40 wraps to 14464 before the butterflies", 2000, 40, 0, 226},
    };
    for (const Case& c : kCases) {
      alignas(16) int16_t coefficients[96] = {};
      alignas(16) int16_t row[8];
      std::fill(row, row + 8, static_cast<int16_t>(c.scale));
      coefficients[0] = static_cast<int16_t>(c.coefficient);
      uint8_t samples[8 * 8];
      std::memset(samples, c.prediction, sizeof(samples));
      table.idct8x8As4x4Add(samples, coefficients, row, 8);
      EXPECT_EQ(samples[0], c.expected) << c.reason;
      // Sample 4 is the first of the neighbouring 4x4 block, whose coefficients are all zero, so
      // it keeps the prediction.
      EXPECT_EQ(samples[4], c.prediction) << c.reason << ": only the first block has a value";
      // The kernel must hand the buffer back zeroed; a value left behind would leak into whatever
      // is decoded from it next.
      for (const int16_t value : coefficients) ASSERT_EQ(value, 0) << c.reason;
    }
    // The chroma DC halving is an arithmetic shift: D0 = 64 gives 32 in each block's DC.
    alignas(16) int16_t chroma[64] = {};
    alignas(16) const int16_t unit[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    chroma[0] = 64;
    uint8_t samples[8 * 8];
    std::memset(samples, 10, sizeof(samples));
    table.chromaIdctAdd(samples, chroma, unit, 8);
    // Each block's DC of 32 adds (32 + 32) >> 6 = 1 to the prediction of 10, over all four 4x4
    // blocks.
    for (const uint8_t sample : samples) EXPECT_EQ(sample, 11);
  }
}

// A prediction of 255 with a residual of 16416 wraps in the 16-bit sum and gives 0.
TEST(PrivavcKernels, ReconstructionSumWraps) {
  for (const CpuFeatures features : {kCpuPortable, kCpuSse2}) {
    const PrivAvcKernelTable table = PrivAvcDec_InitKernelTable(features);
    alignas(16) int16_t coefficients[96] = {};
    alignas(16) const int16_t unit[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The smallest value that wraps: the prediction scaled by 64 is 16320, and 16320 + 16416 + 32
    // = 32768, one more than 16 bits hold. The sum turns negative and clips to 0, where a wider
    // sum would clip to 255. Both forms must agree on this.
    coefficients[0] = 16416;
    uint8_t samples[64];
    std::memset(samples, 255, sizeof(samples));
    table.idct8x8As4x4Add(samples, coefficients, unit, 8);
    EXPECT_EQ(samples[0], 0);
  }
}

TEST(PrivavcKernels, LumaFilterWorkedValues) {
  const PrivAvcKernelTable table = PrivAvcDec_InitKernelTable(kCpuPortable);
  alignas(16) uint8_t reference[24 * 24], out[16 * 16];
  // Four-tap half positions round down horizontally and up vertically: on 0, 1, 0, 1 the
  // tap sum is 8 either way.
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) reference[24 * y + x] = static_cast<uint8_t>(x % 2);
  }
  // The block starts at column 3, so the four taps cover columns 2 to 5, which hold 0, 1, 0, 1.
  // The sum of 8 is an exact tie, and only the rounding decides between 0 here and 1 in the
  // vertical case below.
  table.lumaMc[kLuma4Tap](out, 16, reference + 3 * 24 + 3, 24, 2, 0);
  EXPECT_EQ(out[0], 0);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) reference[24 * y + x] = static_cast<uint8_t>(y % 2);
  }
  table.lumaMc[kLuma4Tap](out, 16, reference + 3 * 24 + 3, 24, 0, 2);
  EXPECT_EQ(out[0], 1);
  // The bilinear centre averages two rounded averages: 0, 0 over 0, 1 gives 1.
  std::memset(reference, 0, sizeof(reference));
  // This is the sample diagonally below the block's first one. Averaging in two steps gives 0 for
  // the upper pair and 1 for the lower, then (0 + 1 + 1) >> 1 = 1. A single rounded average of all
  // four would give (1 + 2) >> 2 = 0.
  reference[4 * 24 + 4] = 1;
  table.lumaMc[kLumaBilinear](out, 16, reference + 3 * 24 + 3, 24, 2, 2);
  EXPECT_EQ(out[0], 1);
  // An odd bilinear fraction is read as the half below it.
  table.lumaMc[kLumaBilinear](out, 16, reference + 3 * 24 + 3, 24, 3, 1);
  // (3, 1) becomes (2, 0), which reads only the upper pair, 0 and 0. Taken as the centre it would
  // give 1, as above.
  EXPECT_EQ(out[0], 0) << "(3, 1) is the horizontal half position";
}

TEST(PrivavcKernels, LegacyFilterWorkedValues) {
  const PrivAvcKernelTable table = PrivAvcDec_InitKernelTable(kCpuPortable);
  struct Case {
    const char* reason;
    int index;
    uint8_t strength;
    uint8_t line[8];  // p3..q3
    uint8_t expected[8];
  };
  // The legacy filter is not symmetrical. At index 8 it leaves p1 at 100 but lowers q1 to 102, and
  // at index 39 it moves p1 but leaves q1 at 64; the H.264 filter in the next test moves both.
  // Strength 4 alone does not select the strong branch: index 15 takes the normal one on the same
  // line.
  const Case kCases[] = {
      {"index 8 at strength 3",
       8,
       3,
       {100, 100, 100, 100, 103, 103, 103, 103},
       {100, 100, 100, 101, 102, 102, 103, 103}},
      {"strong branch at index 39",
       39,
       4,
       {60, 60, 60, 60, 64, 64, 64, 64},
       {60, 61, 61, 62, 63, 64, 64, 64}},
      {"normal branch at index 15",
       15,
       4,
       {60, 60, 60, 60, 64, 64, 64, 64},
       {60, 60, 61, 62, 62, 63, 64, 64}},
  };
  for (const Case& c : kCases) {
    // A vertical luma edge at x = 16 of a 32-wide plane, every row the same line.
    uint8_t luma[32 * 16], chroma[2][16 * 8] = {};
    // The fills on both sides continue the line's end values, so the only step lies around column
    // 16. The eight samples go in last, over the fills, with p0 at column 15 and q0 at column 16.
    for (int y = 0; y < 16; ++y) {
      std::memset(luma + 32 * y, c.line[0], 16);
      std::memset(luma + 32 * y + 16, c.line[7], 16);
      std::memcpy(luma + 32 * y + 12, c.line, 8);
    }
    PrivAvcEdgeStrengths strengths = {};
    // The four strengths of the left edge cover four rows each, so all 16 rows are filtered. The
    // other strengths stay 0, which also keeps the top edge off: this plane has no rows above the
    // macroblock.
    std::memset(strengths.bs, c.strength, 4);
    const MacroblockPlanes planes{luma + 16, {chroma[0] + 8, chroma[1] + 8}, 32};
    table.deblockMacroblockLegacy(planes, strengths, c.index, 0);
    for (int y = 0; y < 16; ++y) {
      for (int i = 0; i < 8; ++i) EXPECT_EQ(luma[32 * y + 12 + i], c.expected[i]) << c.reason;
    }
  }
}

TEST(PrivavcKernels, H264FilterWorkedValues) {
  for (const CpuFeatures features : {kCpuPortable, kCpuSse2}) {
    const PrivAvcKernelTable table = PrivAvcDec_InitKernelTable(features);
    struct Case {
      const char* reason;
      int alpha, beta;
      uint8_t strength;
      uint8_t line[8];
      uint8_t expected[8];
    };
    // Clipping values indexed by strength: strength 3 allows a change of 1.
    static const uint8_t kLegacyRow8[5] = {0, 0, 0, 1, 1};
    // In the second case the step of 4 is below (25 >> 2) + 2 = 8, so three samples on each side
    // may change. In the third the limit is (6 >> 2) + 2 = 3, so the strong filter changes p0 and
    // q0 only: (2 * 60 + 60 + 64 + 2) >> 2 = 61, and likewise 63.
    const Case kCases[] = {
        {"strength 3 on legacy index 8",
         4,
         3,
         3,
         {100, 100, 100, 100, 103, 103, 103, 103},
         {100, 100, 101, 101, 102, 102, 103, 103}},
        {"strong filter",
         25,
         8,
         4,
         {60, 60, 60, 60, 64, 64, 64, 64},
         {60, 61, 61, 62, 63, 63, 64, 64}},
        {"strong filter over a step too large",
         6,
         8,
         4,
         {60, 60, 60, 60, 64, 64, 64, 64},
         {60, 60, 60, 61, 63, 64, 64, 64}},
    };
    for (const Case& c : kCases) {
      for (const bool vertical : {true, false}) {
        uint8_t luma[32 * 32], chroma[2][16 * 16] = {};
        for (int a = 0; a < 32; ++a) {
          for (int b = 0; b < 32; ++b) {
            // The same line is laid across columns or across rows, so both edge directions must
            // give the same eight results.
            const int across = vertical ? b : a;
            const uint8_t value = across < 12    ? c.line[0]
                                  : across >= 20 ? c.line[7]
                                                 : c.line[across - 12];
            luma[32 * a + b] = value;
          }
        }
        PrivAvcEdgeStrengths strengths = {};
        // Only the left or the top border gets a strength, so a single edge is filtered in each
        // run.
        std::memset(strengths.bs + (vertical ? 0 : 16), c.strength, 4);
        const MacroblockPlanes planes{
            luma + 16 * 32 + 16, {chroma[0] + 8 * 16 + 8, chroma[1] + 8 * 16 + 8}, 32};
        table.deblockMacroblock(planes, strengths, {c.alpha, c.beta, kLegacyRow8},
                                {c.alpha, c.beta, kLegacyRow8});
        for (int i = 0; i < 8; ++i) {
          // Reads across the edge at row or column 20, four samples along it from the macroblock's
          // corner. The eight positions 12 to 19 are p3 to q3, with the edge between 15 and 16.
          const int at = vertical ? 32 * 20 + 12 + i : 32 * (12 + i) + 20;
          EXPECT_EQ(luma[at], c.expected[i])
              << c.reason << (vertical ? ", vertical" : ", horizontal");
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorik::privavc
