// The kernels of the MPEG-4 core: inverse transform, intra dequantisation, half-sample and
// quarter-sample prediction. Every kernel takes pointers at the block's first sample; one stride
// serves its source and its destination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "common/kernel.h"

namespace zorik::mpeg4 {

// A half-sample prediction. Of dx and dy (half samples) only bit 0 counts: `src` already points
// at the integer position.
using HalfpelFn = void (*)(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy,
                           int rounding);
using BlockFn = void (*)(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int rounding);
using IdctFn = void (*)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
// Six intra blocks in place (ISO/IEC 14496-2 7.4.4): luma DC by dcScaler[0], chroma by
// dcScaler[1]. The matrix, in raster order, serves the second method only.
using DequantIntraFn = void (*)(int16_t* coef, int q, const int dcScaler[2],
                                const uint8_t* intraMatrix);

// One line filter of the quarter-sample interpolation: `count` rows (horizontal) or columns
// (vertical) of N outputs each, from N + 1 samples.
using QpelFilterFn = void (*)(uint8_t* dst, const uint8_t* src, int count, ptrdiff_t stride,
                              int rounding);

enum QpelLength { kQpelLength16, kQpelLength8, kQpelLengths };
enum QpelDirection { kQpelHorizontal, kQpelVertical, kQpelDirections };
// The fraction 1 (near sample 0), 2 (half) and 3 (near sample 1), less one.
enum QpelVariant { kQpelNear0, kQpelHalf, kQpelNear1, kQpelVariants };

struct QpelFilterTable {
  QpelFilterFn filter[kQpelLengths][kQpelDirections][kQpelVariants];
};

struct Mpeg4KernelTable {
  IdctFn idctPut;
  IdctFn idctAdd;
  HalfpelFn mcHalfpel[2];     // 16x16, 8x8
  HalfpelFn mcHalfpelAvg[2];  // 16x16, 8x8
  HalfpelFn mcHalfpel8x4;     // field chroma
  HalfpelFn mcHalfpelAvg8x4;
  BlockFn copy8x8;  // the rounding argument is not used
  BlockFn average8x8;
  DequantIntraFn dequantIntraH263;
  DequantIntraFn dequantIntraMpeg;
  const QpelFilterTable* qpelPut;
  const QpelFilterTable* qpelAvg;
};

enum BlockSize { kBlock16x16, kBlock8x8 };

Mpeg4KernelTable Mpeg4Dec_InitKernels(CpuFeatures features);

// The portable half-sample predictions (ISO/IEC 14496-2 7.6.2.1), and their names.
template <int kWidth, int kHeight, Store kStore>
void McHalfpel_C(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy, int rounding);

inline constexpr HalfpelFn Mpeg4Dec_McHalfpel16x16_C = McHalfpel_C<16, 16, Store::kPut>;
inline constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg16x16_C = McHalfpel_C<16, 16, Store::kAverage>;
inline constexpr HalfpelFn Mpeg4Dec_McHalfpel8x8_C = McHalfpel_C<8, 8, Store::kPut>;
inline constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg8x8_C = McHalfpel_C<8, 8, Store::kAverage>;
// Field chroma: 8 columns by 4 rows of one field.
inline constexpr HalfpelFn Mpeg4Dec_McField_C = McHalfpel_C<8, 4, Store::kPut>;
inline constexpr HalfpelFn Mpeg4Dec_McFieldAvg_C = McHalfpel_C<8, 4, Store::kAverage>;

// Replace the portable forms of `table` with the MMX and SSE ones (kernels_sse.cpp) and the
// SSE2 ones (kernels_sse2.cpp); each later set wins where it has a form.
void InstallMmxKernels(Mpeg4KernelTable& table);
void InstallSseKernels(Mpeg4KernelTable& table);
void InstallSse2Kernels(Mpeg4KernelTable& table);

// The quarter-sample prediction of a kWidth x kHeight block; dx and dy are in quarter samples
// and `src` points at their integer position. `scratch` holds kHeight + 1 rows at `stride`.
template <int kWidth, int kHeight, Store kStore>
void McQpel(const Mpeg4KernelTable& kernels, uint8_t* dst, const uint8_t* src, uint8_t* scratch,
            ptrdiff_t stride, int dx, int dy, int rounding);

// The portable intra dequantisations.
void Mpeg4Dec_DequantIntraH263_C(int16_t* coef, int q, const int dcScaler[2],
                                 const uint8_t* intraMatrix);
void Mpeg4Dec_DequantIntraMpeg_C(int16_t* coef, int q, const int dcScaler[2],
                                 const uint8_t* intraMatrix);

}  // namespace zorik::mpeg4
