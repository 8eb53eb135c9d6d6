// The HEVC pixel kernels and their three tables. A sample pointer is uint8_t* for 8-bit pictures
// and points to uint16_t samples otherwise; strides are in bytes unless a name says otherwise.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/cpu.h"

namespace zorik::hevc {

// The processor features that choose the kernel forms, and the reader the kernels are given.
using HevcCpuFlags = CpuFeatures;
using HevcBitReader = BitReader;

// The prediction intermediates of every block have this row stride, in elements.
inline constexpr int kPredStride = 64;

// Rows of the reference-block scratch area, in samples; windows are at most 71 x 71.
inline constexpr int kFetchStride = 80;

// The fractional-sample filters of H.265 8.5.3.3.3: luma by quarter, chroma by eighth sample.
inline constexpr int8_t kLumaFilter[4][8] = {{0, 0, 0, 64, 0, 0, 0, 0},
                                             {-1, 4, -10, 58, 17, -5, 1, 0},
                                             {-1, 4, -11, 40, 40, -11, 4, -1},
                                             {0, 1, -5, 17, 58, -10, 4, -1}};
inline constexpr int8_t kChromaFilter[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2},
                                               {-6, 46, 28, -4}, {-4, 36, 36, -4}, {-4, 28, 46, -6},
                                               {-2, 16, 54, -4}, {-2, 10, 58, -2}};

// Which of the intra neighbours exist, in units of 4 luma (2 chroma) samples: from the lowest
// below-left unit up the left column, the corner, then the above row left to right.
struct IntraNeighbours {
  static constexpr int kMaxUnits = 2 * 16 + 1 + 2 * 16;
  uint8_t available[kMaxUnits];
  int unitsPerSide;  // 2 x size / unit
  int unitSize;      // in samples of the block's component
  // The line above the block, from its first column (the corner one sample before); null when
  // none of it is available.
  const uint8_t* above;
};

struct IntraParams {
  int log2Size;
  int mode;  // 0 planar, 1 DC, 2 to 34 angular
  int cIdx;
  bool strongSmoothing;  // strong_intra_smoothing_enabled_flag
};

using IntraPredictFn = void (*)(uint8_t* dst, int stride, const IntraNeighbours& neighbours,
                                const IntraParams& params);
struct HevcIntraFuncs {
  IntraPredictFn predict;
};

using PcmFn = void (*)(uint8_t* dst, int stride, int size, HevcBitReader& bits, int pcmBitDepth);
// The residual kernels leave the coefficients as they are, so the caller clears only what it wrote.
using ResidualFn = void (*)(uint8_t* dst, const int16_t* coefficients, int stride);
// `columns` and `rows` bound the non-zero coefficients, so that the transform skips the rest.
using InverseTransformFn = void (*)(uint8_t* dst, const int16_t* coefficients, int stride,
                                    int columns, int rows);

struct HevcSaoParams {
  uint8_t typeIdx[3];  // 0 off, 1 band, 2 edge
  uint8_t bandPosition[3];
  uint8_t eoClass[3];
  int16_t offsetVal[3][5];  // [0] is always 0
};

// Flags of the SAO edge kernel: which neighbours a sample may not use.
struct SaoEdgeLimits {
  uint8_t borders[4];  // left, top, right, bottom picture border
  uint8_t sides[4];    // left, above, right, below neighbour CTB unusable
  uint8_t corners[4];  // above-left, above-right, below-right, below-left unusable
};

using SaoBandFn = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                           const HevcSaoParams& params, int width, int height, int c);
using SaoEdgeFn = void (*)(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                           const HevcSaoParams& params, const SaoEdgeLimits& limits, int width,
                           int height, int c);

using InterpolateFn = void (*)(int16_t* dst, int dstStride, const uint8_t* src, int srcStride,
                               int height, int fracX, int fracY, int width);
using PutUniFn = void (*)(uint8_t* dst, int dstStride, const int16_t* src, int srcStride, int width,
                          int height);
using PutBiFn = void (*)(uint8_t* dst, int dstStride, const int16_t* src0, const int16_t* src1,
                         int srcStride, int width, int height);
using PutWeightedUniFn = void (*)(int log2Denom, int weight, int offset, uint8_t* dst,
                                  int dstStride, const int16_t* src, int srcStride, int width,
                                  int height);
using PutWeightedBiFn = void (*)(int log2Denom, int weight0, int weight1, int offset0, int offset1,
                                 uint8_t* dst, int dstStride, const int16_t* src0,
                                 const int16_t* src1, int srcStride, int width, int height);

// beta and tC are the table values for the two 4-sample segments; the kernel scales them to the
// bit depth. noP and noQ keep one side of a segment unchanged.
using DeblockLumaFn = void (*)(uint8_t* pix, int stride, const int beta[2], const int tc[2],
                               const uint8_t noP[2], const uint8_t noQ[2]);
using DeblockChromaFn = void (*)(uint8_t* pix, int stride, const int tc[2], const uint8_t noP[2],
                                 const uint8_t noQ[2]);

enum class EdgeDir { kHorizontal, kVertical };

struct HevcDspFuncs {
  PcmFn pcm;
  ResidualFn addResidual[4];  // 4, 8, 16, 32
  ResidualFn transformSkip4x4;
  InverseTransformFn inverseDst4x4;
  InverseTransformFn inverseDct[4];
  ResidualFn inverseDcOnly[4];  // a block whose only coefficient is the DC one
  SaoBandFn saoBand;
  SaoEdgeFn saoEdge;
  SaoEdgeFn saoEdgeBounded;  // where a neighbouring CTB's samples may not be used; the same kernel
  // [chroma][width class 2, 4, 6, 8, 12, 16, 24, 32, 48, 64][fracX != 0 + 2 x (fracY != 0)]
  InterpolateFn interpolate[2][10][4];
  PutUniFn putUni[6];  // by log2(width) - 1; a slot serves every multiple of its width
  PutBiFn putBi[6];
  PutWeightedUniFn putWeightedUni[6];
  PutWeightedBiFn putWeightedBi[6];
  DeblockLumaFn deblockLuma[2];      // by EdgeDir
  DeblockChromaFn deblockChroma[2];  // by EdgeDir
  // For pictures where PCM or bypass blocks may keep their samples. The kernels are the plain
  // ones: they all take the sides to keep.
  DeblockLumaFn deblockLumaMasked[2];
  DeblockChromaFn deblockChromaMasked[2];
};

// Copies a width x height window at (x, y) of a plane, anywhere inside or outside it, with the
// coordinates clamped to the picture.
using RefFetchFn = void (*)(uint8_t* dst, const uint8_t* plane, int dstStride, int srcStride,
                            int width, int height, int x, int y, int planeWidth, int planeHeight);
// A slot that the table carries and copies but the decoder never calls.
using NopFn = void (*)();
struct HevcRefFetchFuncs {
  RefFetchFn fetch;
  NopFn nop;
};

HevcIntraFuncs HevcDec_InitIntraFuncs(int bitDepth, HevcCpuFlags cpu);
HevcDspFuncs HevcDec_InitDspFuncs(int bitDepth, HevcCpuFlags cpu);
HevcRefFetchFuncs HevcDec_InitRefFetch(int bitDepth, HevcCpuFlags cpu);

// The interpolation slot of a block width (2 to 64), looked up by half the width.
inline constexpr auto HevcMcWidthClass = [] {
  std::array<uint8_t, 33> classes{};
  constexpr int kWidths[10] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  for (auto& widthClass : classes) widthClass = 9;
  for (int i = 0; i < 10; ++i) classes[kWidths[i] / 2] = static_cast<uint8_t>(i);
  return classes;
}();

constexpr int WidthClass(int width) { return HevcMcWidthClass[width >> 1]; }

}  // namespace zorik::hevc
