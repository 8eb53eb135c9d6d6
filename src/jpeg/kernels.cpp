/*
 * Transforms a block of coefficients in portable code and stores it at full size or halved in
 * either direction, and picks the set of kernels for the processor. Halved blocks fill only their
 * part of the 8x8 area, so neighbouring blocks complete it in separate calls.
 */
#include "jpeg/kernels.h"

#include <algorithm>

#include "common/arithmetic.h"
#include "common/idct8x8.h"

namespace zorik::jpeg {

// The transform's outputs lie within -512..511 (a saturated 16-bit value shifted right by 6), so
// the sums of two or four of them below need no saturation.
template <Halving kHalving>
void IdctStore_C(uint8_t* dst, int stride, int16_t* block, uint32_t colSel, uint32_t rowSel) {
  if constexpr (kHalving == Halving::kNone) {
    Idct8x8Put_C<IdctRounding::kJpeg>(block, dst, stride);
    return;
  } else {
    Idct8x8_C<IdctRounding::kJpeg>(block);
    const auto t = [block](int row, int column) -> int { return block[8 * row + column]; };
    if constexpr (kHalving == Halving::kVertical) {
      // A rowSel of 1 starts four rows down; the cast keeps the product with the stride signed.
      dst += 4 * static_cast<int>(rowSel) * stride;
      for (int m = 0; m < 4; ++m, dst += stride) {
        for (int x = 0; x < 8; ++x) dst[x] = ClipSample((t(2 * m, x) + t(2 * m + 1, x) + 1) >> 1);
      }
    } else if constexpr (kHalving == Halving::kHorizontal) {
      dst += 4 * colSel;
      for (int y = 0; y < 8; ++y, dst += stride) {
        for (int m = 0; m < 4; ++m) {
          // Clips each sample before averaging, unlike the other halvings, which clip the rounded
          // average. Outputs 300 and 100 give (255 + 100 + 1) >> 1 = 178 here, but 200 when halved
          // vertically. The SSE2 kernels must keep the same order to match.
          dst[m] = static_cast<uint8_t>(
              (ClipSample(t(y, 2 * m)) + ClipSample(t(y, 2 * m + 1)) + 1) >> 1);
        }
      }
    } else {
      dst += 4 * static_cast<int>(rowSel) * stride + 4 * colSel;
      for (int m = 0; m < 4; ++m, dst += stride) {
        for (int j = 0; j < 4; ++j) {
          const int left = t(2 * m, 2 * j) + t(2 * m + 1, 2 * j);
          const int right = t(2 * m, 2 * j + 1) + t(2 * m + 1, 2 * j + 1);
          dst[j] = ClipSample((left + right + 2) >> 2);
        }
      }
    }
    // Leaves the block zeroed for the next coefficients.
    std::fill(block, block + 64, int16_t{0});
  }
}

// The header only declares the template, so its kernel constants need these instantiations to
// link.
template void IdctStore_C<Halving::kNone>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_C<Halving::kHorizontal>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_C<Halving::kVertical>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_C<Halving::kBoth>(uint8_t*, int, int16_t*, uint32_t, uint32_t);

JpegKernelTable MakeJpegKernelTable(CpuFeatures features) {
  if (features.sse2) {
    return {JpegDec_IdctStore8x8_Sse2,
            {JpegDec_IdctStore8x8_Sse2, JpegDec_IdctStoreHalfH_Sse2, JpegDec_IdctStoreHalfV_Sse2,
             JpegDec_IdctStoreHalfHV_Sse2}};
  }
  return {JpegDec_IdctStore8x8_C,
          {JpegDec_IdctStore8x8_C, JpegDec_IdctStoreHalfH_C, JpegDec_IdctStoreHalfV_C,
           JpegDec_IdctStoreHalfHV_C}};
}

}  // namespace zorik::jpeg
