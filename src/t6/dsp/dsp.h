// The type-6 kernel table: intra prediction, quarter-sample luma and eighth-sample chroma
// prediction on interleaved Cb/Cr planes, inverse transforms, residual addition and the loop-filter
// edges. Kernels are leaves: the caller guarantees that every sample they read lies inside the
// padded plane or the neighbour arrays.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/plane.h"

namespace zorik::t6 {

// (destination, top neighbours, left neighbours, stride). Element 0 of each array is the corner.
using T6IntraFn = void (*)(uint8_t* dst, const uint8_t* top, const uint8_t* left, int stride);
// (destination, source at the integer sample, stride shared by both).
using T6LumaMcFn = void (*)(uint8_t* dst, const uint8_t* src, int stride);
// (source at the integer pair, destination, stride, vector in eighth chroma samples).
using T6ChromaMcFn = void (*)(const uint8_t* src, uint8_t* dst, int stride, const int16_t* mv);
using T6IdctAddFn = void (*)(uint8_t* dst, int32_t* coeffs, int stride);
using T6IdctResidualFn = void (*)(int16_t* residual, int32_t* coeffs, int stride);
using T6ChromaAddFn = void (*)(int16_t* residual, const uint8_t* pred, uint8_t* dst, int dstStride,
                               int predStride);
using T6DeblockFn = void (*)(uint8_t* edge, int stride, int alpha, int beta, int indexA, int bs0,
                             int bs1, int bitDepth);
// (reference rows ahead of the macroblock, stride, the macroblock's place in the reference). A
// hook may prefetch; it changes nothing.
using T6PrefetchFn = void (*)(const uint8_t* ahead, int stride, const uint8_t* block);
// A slot that holds no kernel: always null, never called.
using T6EmptyFn = void (*)();
struct T6MbDeblock;  // dsp/deblock.h
// Every edge of one macroblock, in the order that the four edge kernels would take them.
using T6DeblockMbFn = void (*)(const T6MbDeblock& mb);

inline constexpr int kT6LumaModes = 8;
inline constexpr int kT6ChromaModes = 7;
inline constexpr int kT6Fractions = 16;  // (mvx & 3) + 4 * (mvy & 3)

struct T6DspTable {
  T6IntraFn intraLuma8x8[kT6LumaModes];
  T6IntraFn intraChroma[kT6ChromaModes];
  T6EmptyFn emptySlot15;
  T6IntraFn intraLuma4x4[kT6LumaModes];
  T6LumaMcFn lumaPut16x16[kT6Fractions];
  T6LumaMcFn lumaPut8x8[kT6Fractions];
  T6ChromaMcFn chromaPut4x4;
  T6ChromaMcFn chromaPut8x8;
  T6EmptyFn emptySlots58And59[2];
  T6LumaMcFn lumaAvg16x16[kT6Fractions];
  T6LumaMcFn lumaAvg8x8[kT6Fractions];
  T6ChromaMcFn chromaAvg4x4;
  T6ChromaMcFn chromaAvg8x8;
  T6IdctAddFn idct8x8Add;
  T6IdctResidualFn idct8x8Chroma;
  T6IdctAddFn idct4x4Add;
  SplitCbCrFn splitCbCr;
  T6DeblockFn deblockLumaVert;
  T6DeblockFn deblockLumaHor;
  T6DeblockFn deblockChromaVert;
  T6DeblockFn deblockChromaHor;
  T6DeblockMbFn deblockMb;
  T6ChromaAddFn chromaAddResidual;
  T6PrefetchFn prefetchLuma;
  T6PrefetchFn prefetchChroma;
};

// Portable kernels first, then the SSE2 forms where the processor has them.
T6DspTable MakeT6DspTable(CpuFeatures cpu);

// Each kernel family fills its own slots.
void FillIntraPortable(T6DspTable& table);
void FillInterPortable(T6DspTable& table);
void FillTransformPortable(T6DspTable& table);
void FillDeblockPortable(T6DspTable& table);
void FillIntraSse2(T6DspTable& table);
void FillInterSse2(T6DspTable& table);
void FillTransformSse2(T6DspTable& table);
void FillDeblockSse2(T6DspTable& table);

}  // namespace zorik::t6
