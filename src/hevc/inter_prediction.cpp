// Motion compensation of one prediction unit (H.265 8.5.3.3): reference fetch, interpolation and
// the default or explicit weighted output.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

int OutputSlot(int width) { return std::countr_zero(static_cast<unsigned>(width)) - 1; }

// Rows of an even number of bytes, in fixed-size pieces that need no library call per row.
void CopyBlock(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes,
               int rows) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* to = dst + static_cast<ptrdiff_t>(y) * dstStride;
    const uint8_t* from = src + static_cast<ptrdiff_t>(y) * srcStride;
    int x = 0;
    for (; x + 16 <= rowBytes; x += 16) std::memcpy(to + x, from + x, 16);
    if (x + 8 <= rowBytes) {
      std::memcpy(to + x, from + x, 8);
      x += 8;
    }
    if (x + 4 <= rowBytes) {
      std::memcpy(to + x, from + x, 4);
      x += 4;
    }
    if (x + 2 <= rowBytes) std::memcpy(to + x, from + x, 2);
  }
}

}  // namespace

void HevcSliceCtx::PredictInter(const PredictionUnit& pu, const HevcPuMotion& motion) {
  const HevcSliceRefs& refs = *in.currentSliceRefs;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  alignas(32) int16_t predictions[2][kPredStride * 64];
  alignas(32) uint8_t window[kFetchStride * 80 * 2];
  const bool weighted = sh.sliceType == 1 ? pps.weightedPred : pps.weightedBipred;
  const int lists[2] = {motion.predFlags & 1 ? 0 : 1, 1};
  const bool bi = motion.predFlags == 3;

  for (int c = 0; c < 3; ++c) {
    const bool chroma = c > 0;
    const int shift = chroma ? 1 : 0;
    const int xP = pu.xPb >> shift, yP = pu.yPb >> shift;
    const int w = pu.nPbW >> shift, h = pu.nPbH >> shift;
    const int planeW = sps.width >> shift, planeH = sps.height >> shift;
    const int before = chroma ? 1 : 3, after = chroma ? 2 : 4;
    bool copied = false;
    // Weights that are the defaults give the default output exactly.
    bool explicitWeights = weighted;
    if (weighted) {
      const int denom = chroma ? sh.chromaLog2WeightDenom : sh.lumaLog2WeightDenom;
      explicitWeights = false;
      for (int k = 0; k < (bi ? 2 : 1); ++k) {
        const int list = bi ? k : lists[0];
        const PredWeight& wt = sh.weights[list][motion.refIdx[list]];
        explicitWeights |= wt.weight[c] != (1 << denom) || wt.offset[c] != 0;
      }
    }
    for (int k = 0; k < (bi ? 2 : 1); ++k) {
      const int list = bi ? k : lists[0];
      const HevcPicture* ref = refs.list[list].pic[motion.refIdx[list]];
      const int mvx = motion.mv[list][0], mvy = motion.mv[list][1];
      const int fracBits = chroma ? 3 : 2;
      const int xInt = xP + (mvx >> fracBits), yInt = yP + (mvy >> fracBits);
      const int fracX = mvx & ((1 << fracBits) - 1), fracY = mvy & ((1 << fracBits) - 1);
      const int stride = ref->strides[c];
      const bool inside = xInt - before >= 0 && yInt - before >= 0 && xInt + w + after <= planeW &&
                          yInt + h + after <= planeH;
      // The lowest row read, clamped into the picture as the fetch clamps it: the fetch takes
      // every row the filters could need, the taps only those of a fractional vertical offset.
      const int lastRow = Clip3(0, planeH - 1, yInt + h + (fracY || !inside ? after : 0) - 1);
      in.sync->HevcDec_WaitRefRows(*ref, std::min(sps.height, (lastRow + 1) << shift));
      const uint8_t* src;
      int srcStride;
      if (inside) {
        src = ref->planes[c] + static_cast<ptrdiff_t>(yInt) * stride + xInt * bytes;
        srcStride = stride;
      } else {
        srcStride = kFetchStride * bytes;
        in.fetch.fetch(window, ref->planes[c], srcStride, stride, w + before + after,
                       h + before + after, xInt - before, yInt - before, planeW, planeH);
        src = window + before * srcStride + before * bytes;
      }
      const int kind = (fracX != 0) + 2 * (fracY != 0);
      if (kind == 0 && !bi && !explicitWeights) {
        // A whole-sample vector of one list: the prediction is the reference block itself.
        CopyBlock(SamplePointer(c, xP, yP), pic.strides[c], src, srcStride, w * bytes, h);
        copied = true;
        continue;
      }
      in.dsp.interpolate[chroma][WidthClass(w)][kind](predictions[k], kPredStride, src, srcStride,
                                                      h, fracX, fracY, w);
    }
    if (copied) continue;
    uint8_t* dst = SamplePointer(c, xP, yP);
    const int dstStride = pic.strides[c];
    const int slot = OutputSlot(w);
    if (!explicitWeights) {
      if (bi) {
        in.dsp.putBi[slot](dst, dstStride, predictions[0], predictions[1], kPredStride, w, h);
      } else {
        in.dsp.putUni[slot](dst, dstStride, predictions[0], kPredStride, w, h);
      }
    } else {
      const int denom = chroma ? sh.chromaLog2WeightDenom : sh.lumaLog2WeightDenom;
      if (bi) {
        const PredWeight& w0 = sh.weights[0][motion.refIdx[0]];
        const PredWeight& w1 = sh.weights[1][motion.refIdx[1]];
        in.dsp.putWeightedBi[slot](denom, w0.weight[c], w1.weight[c], w0.offset[c], w1.offset[c],
                                   dst, dstStride, predictions[0], predictions[1], kPredStride, w,
                                   h);
      } else {
        const PredWeight& wt = sh.weights[lists[0]][motion.refIdx[lists[0]]];
        in.dsp.putWeightedUni[slot](denom, wt.weight[c], wt.offset[c], dst, dstStride,
                                    predictions[0], kPredStride, w, h);
      }
    }
  }
}

}  // namespace zorik::hevc
