// Motion compensation of one prediction unit (H.265 8.5.3.3): reference fetch, interpolation and
// the default or explicit weighted output.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

int OutputSlot(int width) { return std::countr_zero(static_cast<unsigned>(width)) - 1; }

// Rows of kRowBytes bytes, each copied in one piece of a fixed size.
template <int kRowBytes>
void CopyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rows) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride,
                src + static_cast<ptrdiff_t>(y) * srcStride, kRowBytes);
  }
}

// A block of rows of `rowBytes` bytes: 2 to 64 samples of 8 bits, or twice that in bytes for
// 16-bit ones, in one of the widths of a prediction block or its chroma.
void CopyBlock(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int rowBytes,
               int rows) {
  switch (rowBytes) {
    case 2:
      return CopyRows<2>(dst, dstStride, src, srcStride, rows);
    case 4:
      return CopyRows<4>(dst, dstStride, src, srcStride, rows);
    case 6:
      return CopyRows<6>(dst, dstStride, src, srcStride, rows);
    case 8:
      return CopyRows<8>(dst, dstStride, src, srcStride, rows);
    case 12:
      return CopyRows<12>(dst, dstStride, src, srcStride, rows);
    case 16:
      return CopyRows<16>(dst, dstStride, src, srcStride, rows);
    case 24:
      return CopyRows<24>(dst, dstStride, src, srcStride, rows);
    case 32:
      return CopyRows<32>(dst, dstStride, src, srcStride, rows);
    case 48:
      return CopyRows<48>(dst, dstStride, src, srcStride, rows);
    case 64:
      return CopyRows<64>(dst, dstStride, src, srcStride, rows);
    case 96:
      return CopyRows<96>(dst, dstStride, src, srcStride, rows);
    case 128:
      return CopyRows<128>(dst, dstStride, src, srcStride, rows);
    default:
      for (int y = 0; y < rows; ++y) {
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride,
                    src + static_cast<ptrdiff_t>(y) * srcStride, rowBytes);
      }
  }
}

// Where the block lies in a reference: Cb and Cr share the position, the phase and the rows.
struct Source {
  const HevcPicture* ref;
  int xInt, yInt, fracX, fracY;
  bool inside;
};

// Whether weights other than the defaults apply to component c; the defaults give the default
// output exactly.
ZORIK_ALWAYS_INLINE bool UsesExplicitWeights(const HevcSliceHeader& sh, const HevcPuMotion& motion,
                                             int c, int denom, int predictionCount, bool bi,
                                             int firstList) {
  bool explicitWeights = false;
  for (int k = 0; k < predictionCount; ++k) {
    const int list = bi ? k : firstList;
    const PredWeight& wt = sh.weights[list][motion.refIdx[list]];
    explicitWeights |= wt.weight[c] != (1 << denom) || wt.offset[c] != 0;
  }
  return explicitWeights;
}

// The sample prediction of one component from its one or two interpolated blocks: default
// (H.265 8.5.3.3.4.2) or explicit (8.5.3.3.4.3) weighting.
ZORIK_ALWAYS_INLINE void PutPrediction(const HevcDspFuncs& dsp, const HevcSliceHeader& sh,
                                       const HevcPuMotion& motion, int c, int denom, bool bi,
                                       bool explicitWeights, int firstList, uint8_t* dst,
                                       int dstStride, const int16_t* first, const int16_t* second,
                                       int w, int h) {
  const int slot = OutputSlot(w);
  if (!explicitWeights) {
    if (bi) {
      dsp.putBi[slot](dst, dstStride, first, second, kPredStride, w, h);
    } else {
      dsp.putUni[slot](dst, dstStride, first, kPredStride, w, h);
    }
  } else if (bi) {
    const PredWeight& w0 = sh.weights[0][motion.refIdx[0]];
    const PredWeight& w1 = sh.weights[1][motion.refIdx[1]];
    dsp.putWeightedBi[slot](denom, w0.weight[c], w1.weight[c], w0.offset[c], w1.offset[c], dst,
                            dstStride, first, second, kPredStride, w, h);
  } else {
    const PredWeight& wt = sh.weights[firstList][motion.refIdx[firstList]];
    dsp.putWeightedUni[slot](denom, wt.weight[c], wt.offset[c], dst, dstStride, first, kPredStride,
                             w, h);
  }
}

}  // namespace

void HevcSliceCtx::PredictInter(const PredictionUnit& pu, const HevcPuMotion& motion) {
  const HevcSliceRefs& refs = *in.currentSliceRefs;
  const int bytes = sps.bitDepth > 8 ? 2 : 1;
  alignas(32) int16_t predictions[2][kPredStride * 64];
  alignas(32) uint8_t window[kFetchStride * 80 * 2];
  const bool weighted = sh.sliceType == 1 ? pps.weightedPred : pps.weightedBipred;
  const bool bi = motion.predFlags == 3;
  const int predictionCount = bi ? 2 : 1;
  const int firstList = motion.predFlags & 1 ? 0 : 1;
  auto listOf = [&](int k) { return bi ? k : firstList; };

  for (int chroma = 0; chroma < 2; ++chroma) {
    const int shift = chroma;
    const int xP = pu.xPb >> shift, yP = pu.yPb >> shift;
    const int w = pu.nPbW >> shift, h = pu.nPbH >> shift;
    const int planeW = sps.width >> shift, planeH = sps.height >> shift;
    const int before = chroma ? 1 : 3, after = chroma ? 2 : 4;
    const int fracBits = chroma ? 3 : 2;
    const int widthClass = WidthClass(w);
    Source sources[2];
    for (int k = 0; k < predictionCount; ++k) {
      const int list = listOf(k);
      Source& source = sources[k];
      source.ref = refs.list[list].pic[motion.refIdx[list]];
      const int mvx = motion.mv[list][0], mvy = motion.mv[list][1];
      source.xInt = xP + (mvx >> fracBits);
      source.yInt = yP + (mvy >> fracBits);
      source.fracX = mvx & ((1 << fracBits) - 1);
      source.fracY = mvy & ((1 << fracBits) - 1);
      source.inside = source.xInt - before >= 0 && source.yInt - before >= 0 &&
                      source.xInt + w + after <= planeW && source.yInt + h + after <= planeH;
      // The lowest row read, clamped into the picture as the fetch clamps it: the fetch takes
      // every row the filters could need, the taps only those of a fractional vertical offset.
      const int lastRow =
          Clip3(0, planeH - 1, source.yInt + h + (source.fracY || !source.inside ? after : 0) - 1);
      in.sync->HevcDec_WaitRefRows(*source.ref, std::min(sps.height, (lastRow + 1) << shift));
    }
    const int denom = chroma ? sh.chromaLog2WeightDenom : sh.lumaLog2WeightDenom;
    for (int c = chroma; c <= 2 * chroma; ++c) {
      const bool explicitWeights =
          weighted && UsesExplicitWeights(sh, motion, c, denom, predictionCount, bi, firstList);
      uint8_t* const dst = SamplePointer(c, xP, yP);
      const int dstStride = pic.strides[c];
      bool copied = false;
      for (int k = 0; k < predictionCount; ++k) {
        const Source& source = sources[k];
        const int stride = source.ref->strides[c];
        const uint8_t* src;
        int srcStride;
        if (source.inside) {
          src = source.ref->planes[c] + static_cast<ptrdiff_t>(source.yInt) * stride +
                source.xInt * bytes;
          srcStride = stride;
        } else {
          srcStride = kFetchStride * bytes;
          in.fetch.fetch(window, source.ref->planes[c], srcStride, stride, w + before + after,
                         h + before + after, source.xInt - before, source.yInt - before, planeW,
                         planeH);
          src = window + before * srcStride + before * bytes;
        }
        const int kind = (source.fracX != 0) + 2 * (source.fracY != 0);
        if (kind == 0 && !bi && !explicitWeights) {
          // A whole-sample vector of one list: the prediction is the reference block itself.
          CopyBlock(dst, dstStride, src, srcStride, w * bytes, h);
          copied = true;
          continue;
        }
        in.dsp.interpolate[chroma][widthClass][kind](predictions[k], kPredStride, src, srcStride, h,
                                                     source.fracX, source.fracY, w);
      }
      if (copied) continue;
      PutPrediction(in.dsp, sh, motion, c, denom, bi, explicitWeights, firstList, dst, dstStride,
                    predictions[0], predictions[1], w, h);
    }
  }
}

}  // namespace zorik::hevc
