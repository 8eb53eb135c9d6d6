// The pixel kernels of the type-1 core: residual transforms, luma and chroma prediction, the
// averages of bi-prediction, the edge filters of one macroblock and the line average that makes
// up a missing field. Kernels see samples, strides and small parameter records only.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/h264_tables.h"

namespace zorik::privavc {

// Adds the inverse transform of `coefficients`, scaled by `dequant`, to the prediction in place,
// and clears the coefficients it read. Layouts: a 4x4 block holds coefficient (x, y) at 4x + y,
// an 8x8 block at 8x + y.
using ResidualFn = void (*)(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                            int stride);

// A 16x16 luma prediction from `src`, the reference sample at the integer position, with the
// vector's fractions fx, fy (0..3).
using LumaMcFn = void (*)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int fx,
                          int fy);

// An 8x8 chroma prediction at eighth-sample fractions dx, dy (0..7); reads a 9x9 square.
using ChromaMcFn = void (*)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int dx,
                            int dy);

// dst = (a + b + 1) >> 1 over a block; `a` and `b` are packed temporaries.
using AverageFn = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride);

// Line i of the output is the rounded average of source lines i and i + 1; the last is a copy.
using LineAverageFn = void (*)(const uint8_t* src, uint8_t* dst, int width, int lines);

// The boundary strengths of one macroblock: four bytes (one per four lines) for each of the
// vertical edges x = 0, 4, 8, 12, then for the horizontal edges y = 0, 4, 8, 12.
struct PrivAvcEdgeStrengths {
  alignas(4) uint8_t bs[32];
};

// The thresholds of one plane kind for a whole picture.
struct EdgeThresholds {
  int alpha;
  int beta;
  const uint8_t* tc0;  // five bytes, by strength 0..4
};

struct MacroblockPlanes {
  uint8_t* luma;
  uint8_t* chroma[2];
  int stride;  // of luma; chroma has half of it
};

// The edges of one macroblock with H.264 arithmetic (H.264 8.7.2.3 and 8.7.2.4).
using DeblockMacroblockFn = void (*)(const MacroblockPlanes& planes,
                                     const PrivAvcEdgeStrengths& strengths,
                                     const EdgeThresholds& luma, const EdgeThresholds& chroma);

// The edges of one macroblock with the legacy arithmetic, at luma index q and chroma index qc
// (0..39).
using DeblockMacroblockLegacyFn = void (*)(const MacroblockPlanes& planes,
                                           const PrivAvcEdgeStrengths& strengths, int q, int qc);

enum LumaFilter { kLumaBilinear, kLuma6Tap, kLuma4Tap, kLumaFilters };

struct PrivAvcKernelTable {
  ResidualFn idct4x4Add;
  ResidualFn idct8x8As4x4Add;  // the four 4x4 blocks of a quadrant: blocks k, k+1, k+4, k+5
  ResidualFn idct8x8Add;
  ResidualFn chromaIdctAdd;  // the four 4x4 blocks of a chroma plane with the 2x2 DC transform
  LumaMcFn lumaMc[kLumaFilters];
  ChromaMcFn chromaMc8x8;
  AverageFn average16x16;
  AverageFn average8x8;
  DeblockMacroblockLegacyFn deblockMacroblockLegacy;
  DeblockMacroblockFn deblockMacroblock;
  LineAverageFn lineAverage;
};

// A pure function of the features, so that tests can ask for any form.
PrivAvcKernelTable PrivAvcDec_InitKernelTable(CpuFeatures features);
// The features a decoder's table is made for: the shared probe.
inline constexpr CpuFeatures (*PrivAvcDec_GetCpuFeatures)() = GetCpuFeatures;

// The legacy threshold tables; the H.264 ones are Tables 8-16 and 8-17.
inline constexpr int kLegacyDeblockIndices = 40;
extern const uint8_t kLegacyAlpha[kLegacyDeblockIndices];
extern const uint8_t kLegacyBeta[kLegacyDeblockIndices];

// tc0 of Table 8-17 by strength 0..4: strength 0 has none, and 4 repeats 3 for the normal filter
// that the legacy strong one falls back to.
struct Tc0ByStrength {
  uint8_t row[kH264FilterIndices][5];
};
inline constexpr Tc0ByStrength kTc0ByStrength = [] {
  Tc0ByStrength t{};
  for (int i = 0; i < kH264FilterIndices; ++i) {
    const uint8_t* tc0 = kH264Tc0[i];
    t.row[i][1] = tc0[0];
    t.row[i][2] = tc0[1];
    t.row[i][3] = t.row[i][4] = tc0[2];
  }
  return t;
}();
inline const uint8_t* Tc0Row(int index) { return kTc0ByStrength.row[index]; }
// Legacy row q is H.264 row q + 12.
inline const uint8_t* LegacyTc0(int q) { return Tc0Row(q + 12); }

// H.264 8.4.2.2.1: each position is the rounded average of two of the integer sample G and the
// half samples b, h and j, each possibly one column or row further; a half-sample position
// averages a value with itself.
enum SixTapSample { kG, kB, kH, kJ };
struct SixTapPick {
  SixTapSample sample;
  int dx, dy;
};
inline constexpr SixTapPick kSixTapPicks[16][2] = {
    {{kG, 0, 0}, {kG, 0, 0}}, {{kG, 0, 0}, {kB, 0, 0}}, {{kB, 0, 0}, {kB, 0, 0}},
    {{kG, 1, 0}, {kB, 0, 0}}, {{kG, 0, 0}, {kH, 0, 0}}, {{kB, 0, 0}, {kH, 0, 0}},
    {{kB, 0, 0}, {kJ, 0, 0}}, {{kB, 0, 0}, {kH, 1, 0}}, {{kH, 0, 0}, {kH, 0, 0}},
    {{kH, 0, 0}, {kJ, 0, 0}}, {{kJ, 0, 0}, {kJ, 0, 0}}, {{kH, 1, 0}, {kJ, 0, 0}},
    {{kG, 0, 1}, {kH, 0, 0}}, {{kB, 0, 1}, {kH, 0, 0}}, {{kB, 0, 1}, {kJ, 0, 0}},
    {{kB, 0, 1}, {kH, 1, 0}},
};

// Each stage's kernels fill their slots: the portable forms first, then the faster ones.
void FillTransformKernels(PrivAvcKernelTable& table);
void FillPredictionKernels(PrivAvcKernelTable& table);
void FillDeblockKernels(PrivAvcKernelTable& table);
void FillTransformKernels_Sse2(PrivAvcKernelTable& table);
void FillPredictionKernels_Sse2(PrivAvcKernelTable& table);
void FillDeblockKernels_Sse2(PrivAvcKernelTable& table);

}  // namespace zorik::privavc
