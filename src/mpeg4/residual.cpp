// The residual of inter macroblocks: inter TCOEF with inline dequantisation (ISO/IEC 14496-2
// 7.4.4), added to the prediction.
#include <algorithm>
#include <cstdlib>

#include "mpeg4/context.h"
#include "mpeg4/tables.h"
#include "mpeg4/tcoef.h"

namespace zorik::mpeg4 {
namespace {

constexpr int16_t Saturate(int value) {
  return static_cast<int16_t>(std::clamp(value, -2048, 2047));
}

// One block; false when a run passes its last coefficient, which ends the macroblock's residual.
template <bool kMpeg>
bool DecodeInterBlock(BitReader& bits, int16_t* block, const uint8_t* scan, int q,
                      const uint8_t* matrix) {
  // Only decoded positions are written, so `block` must be all zero on entry. In the H.263 form,
  // level -3 gives -35 at q = 5 (offset 5) and -27 at q = 4 (offset 3).
  const int offset = q & 1 ? q : q - 1;
  int sum = 0;
  TcoefEvent event;
  for (int position = 0;; ++position) {
    if (!ReadTcoef<false>(bits, event)) break;
    // The run counts the zeros skipped, and the loop itself steps past the last coefficient: runs
    // of 2 and then 0 land on positions 2 and 3.
    position += event.run;
    if (position > 63) return false;
    const int level = event.level;
    const int raster = scan[position];
    int value;
    if constexpr (kMpeg) {
      // The shift works on the magnitude, so both signs truncate towards zero. Level 3 with q = 4
      // and a weight of 16 gives 7 * 4 * 16 >> 4 = 28.
      const int magnitude = ((2 * std::abs(level) + 1) * q * matrix[raster]) >> 4;
      value = Saturate(level < 0 ? -magnitude : magnitude);
      sum += value;
    } else {
      value = level == 0 ? 0 : Saturate(2 * q * level + (level > 0 ? offset : -offset));
    }
    block[raster] = static_cast<int16_t>(value);
    if (event.last) break;
  }
  // Mismatch control: an even coefficient sum is made odd by flipping the lowest bit of the last
  // coefficient. It uses the values after saturation.
  if (kMpeg && (sum & 1) == 0) block[63] ^= 1;
  return true;
}

using InterBlockDecoder = bool (*)(BitReader& bits, int16_t* block, const uint8_t* scan, int q,
                                   const uint8_t* matrix);
inline constexpr InterBlockDecoder Mpeg4Dec_DecodeInterBlockH263 = DecodeInterBlock<false>;
inline constexpr InterBlockDecoder Mpeg4Dec_DecodeInterBlockMpeg = DecodeInterBlock<true>;

}  // namespace

void DecodeInterResidual(Mpeg4DecContext& ctx, const Mpeg4MbInfo& info, int mbX, int mbY) {
  const ptrdiff_t stride = ctx.size.lumaStride;
  uint8_t* luma = ctx.current.plane[kPlaneY] + 16 * mbY * stride + 16 * mbX;
  const bool fieldDct = info.fieldDct && ctx.vol.interlaced;
  // With field DCT each luma block covers every other row, so the lower pair starts one row down
  // instead of eight.
  const ptrdiff_t lumaStride = fieldDct ? 2 * stride : stride;
  uint8_t* lower = luma + (fieldDct ? stride : 8 * stride);
  const ptrdiff_t chromaOffset = 8 * mbY * (stride / 2) + 8 * mbX;
  uint8_t* const destinations[6] = {luma,
                                    luma + 8,
                                    lower,
                                    lower + 8,
                                    ctx.current.plane[kPlaneCb] + chromaOffset,
                                    ctx.current.plane[kPlaneCr] + chromaOffset};
  const uint8_t* scan = kScans[ctx.vop.alternateScan ? kAlternateVertical : kZigzag];
  for (int b = 0; b < 6; ++b) {
    // The coded bits run from block 0 in bit 5 to block 5 in bit 0, the order of `destinations`.
    if (!(info.cbp >> (5 - b) & 1)) continue;
    const bool whole =
        ctx.vol.mpegQuantisation
            ? Mpeg4Dec_DecodeInterBlockMpeg(ctx.bits, ctx.coef, scan, info.quant,
                                            ctx.vol.interMatrix)
            : Mpeg4Dec_DecodeInterBlockH263(ctx.bits, ctx.coef, scan, info.quant, nullptr);
    // A block that broke off is still transformed with the coefficients it had; only the blocks
    // after it are given up, and the caller is not told.
    ctx.kernels.idctAdd(ctx.coef, destinations[b], b < 4 ? lumaStride : stride / 2);
    if (!whole) return;
  }
}

}  // namespace zorik::mpeg4
