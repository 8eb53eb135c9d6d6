// The inverse transform kernels, which also turn every sampling layout into 4:2:0: a component
// that keeps the luma resolution in a direction is halved in that direction as it is stored.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace zorik::jpeg {

// Transforms the 64 coefficients of `block` (row-major, 16-byte aligned, dequantised, the level
// shift in the DC term), stores the samples and clears the block. A halving kernel fills one half
// (or quarter) of the 8x8 area at `dst`: colSel picks the left or right four columns, rowSel the
// top or bottom four rows.
using IdctStore = void (*)(uint8_t* dst, int stride, int16_t* block, uint32_t colSel,
                           uint32_t rowSel);

enum class Halving { kNone, kHorizontal, kVertical, kBoth };

// The index into JpegKernelTable::idctStore of a component's halving flags.
constexpr int HalvingIndex(bool horizontal, bool vertical) { return horizontal + 2 * vertical; }

struct JpegKernelTable {
  IdctStore idctStore420;  // every component of the 4:2:0 scans
  IdctStore idctStore[4];  // by HalvingIndex: 8x8, half width, half height, both halved
};

JpegKernelTable MakeJpegKernelTable(CpuFeatures features);

template <Halving kHalving>
void IdctStore_C(uint8_t* dst, int stride, int16_t* block, uint32_t colSel, uint32_t rowSel);
template <Halving kHalving>
void IdctStore_Sse2(uint8_t* dst, int stride, int16_t* block, uint32_t colSel, uint32_t rowSel);

inline constexpr IdctStore JpegDec_IdctStore8x8_C = IdctStore_C<Halving::kNone>;
inline constexpr IdctStore JpegDec_IdctStoreHalfH_C = IdctStore_C<Halving::kHorizontal>;
inline constexpr IdctStore JpegDec_IdctStoreHalfV_C = IdctStore_C<Halving::kVertical>;
inline constexpr IdctStore JpegDec_IdctStoreHalfHV_C = IdctStore_C<Halving::kBoth>;
inline constexpr IdctStore JpegDec_IdctStore8x8_Sse2 = IdctStore_Sse2<Halving::kNone>;
inline constexpr IdctStore JpegDec_IdctStoreHalfH_Sse2 = IdctStore_Sse2<Halving::kHorizontal>;
inline constexpr IdctStore JpegDec_IdctStoreHalfV_Sse2 = IdctStore_Sse2<Halving::kVertical>;
inline constexpr IdctStore JpegDec_IdctStoreHalfHV_Sse2 = IdctStore_Sse2<Halving::kBoth>;

}  // namespace zorik::jpeg
