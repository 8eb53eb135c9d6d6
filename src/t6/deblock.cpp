// Loop-filter control: the strengths of a macroblock's edges, their thresholds and the order in
// which the edge kernels run.
#include <cstdlib>

#include "t6/context.h"

namespace zorik {
namespace {

constexpr uint32_t kLeft = 1, kTop = 2;

struct Thresholds {
  int32_t alpha, beta, indexA;
};

// A table value scaled by 2^(bitDepth - 8), in wrapping 32-bit arithmetic.
int32_t Scaled(const uint8_t* table, int64_t index, int32_t bitDepth) {
  const int64_t clipped = std::min<int64_t>(std::max<int64_t>(index, 0), kT6MaxQp);
  return static_cast<int32_t>(uint32_t{table[clipped]}
                              << (static_cast<uint32_t>(bitDepth - 8) & 31));
}

Thresholds ThresholdsOf(const T6DecContext& ctx, int32_t q, int32_t qpOffset, int32_t bitDepth) {
  const int64_t indexA = int64_t{ctx.alphaOffset} + q - qpOffset;
  const int64_t indexB = int64_t{ctx.betaOffset} + q - qpOffset;
  return {Scaled(T6DeblockAlphaTable, indexA, bitDepth),
          Scaled(T6DeblockBetaTable, indexB, bitDepth),
          static_cast<int32_t>(static_cast<uint32_t>(indexA))};
}

int EdgeStrength(const T6MotionRecord& n, const T6MotionRecord& c, bool macroblockEdge) {
  const bool intra = n.ref == T6MotionRecord::kIntra || c.ref == T6MotionRecord::kIntra;
  if (intra) return macroblockEdge ? 3 : 2;
  if (n.coded || c.coded) return 2;
  if (n.ref != c.ref) return 1;
  // |d| >= 4 as one unsigned comparison each.
  const auto dx = static_cast<uint32_t>(n.mvx - c.mvx + 3);
  const auto dy = static_cast<uint32_t>(n.mvy - c.mvy + 3);
  return (dx > 6) | (dy > 6);
}

}  // namespace

void T6Dec_ComputeFixedThresholds(T6DecContext& ctx) {
  const Thresholds luma = ThresholdsOf(ctx, ctx.sliceQp, ctx.qpOffsetLuma, ctx.bitDepthLuma);
  const Thresholds chroma =
      ThresholdsOf(ctx, T6Dec_ChromaQp(ctx, ctx.sliceQp), ctx.qpOffsetChroma, ctx.bitDepthChroma);
  ctx.fixedLumaAlpha = luma.alpha, ctx.fixedLumaBeta = luma.beta, ctx.fixedLumaIndexA = luma.indexA;
  ctx.fixedChromaAlpha = chroma.alpha, ctx.fixedChromaBeta = chroma.beta;
  ctx.fixedChromaIndexA = chroma.indexA;
}

void T6Dec_DeblockMb(T6DecContext& ctx, int mode) {
  // Strengths: left upper and lower, inner vertical upper and lower, top left and right, inner
  // horizontal left and right.
  int left[2], innerV[2], top[2], innerH[2];
  if (mode <= 1) {
    left[0] = left[1] = top[0] = top[1] = 3;
    innerV[0] = innerV[1] = innerH[0] = innerH[1] = 2;
  } else {
    const T6MotionRecord* g = ctx.motionGrid;
    left[0] = EdgeStrength(g[4], g[5], true), left[1] = EdgeStrength(g[8], g[9], true);
    top[0] = EdgeStrength(g[1], g[5], true), top[1] = EdgeStrength(g[2], g[6], true);
    innerV[0] = EdgeStrength(g[5], g[6], false), innerV[1] = EdgeStrength(g[9], g[10], false);
    innerH[0] = EdgeStrength(g[5], g[9], false), innerH[1] = EdgeStrength(g[6], g[10], false);
  }
  const bool any =
      left[0] | left[1] | innerV[0] | innerV[1] | top[0] | top[1] | innerH[0] | innerH[1];
  if (any) {
    const bool fixed = ctx.fixedSliceQp;
    const int32_t topQp = ctx.topQpRow[ctx.mbX];
    const auto luma = [&](int32_t neighbourQp) {
      if (fixed) return Thresholds{ctx.fixedLumaAlpha, ctx.fixedLumaBeta, ctx.fixedLumaIndexA};
      return ThresholdsOf(ctx, (ctx.mbQp + neighbourQp + 1) >> 1, ctx.qpOffsetLuma,
                          ctx.bitDepthLuma);
    };
    const auto chroma = [&](int32_t neighbourQp) {
      if (fixed)
        return Thresholds{ctx.fixedChromaAlpha, ctx.fixedChromaBeta, ctx.fixedChromaIndexA};
      const auto q = static_cast<int32_t>((int64_t{ctx.mbQpChroma} + neighbourQp + 1) >> 1);
      return ThresholdsOf(ctx, q, ctx.qpOffsetChroma, ctx.bitDepthChroma);
    };
    const T6DspTable& dsp = ctx.dsp;
    const int s = ctx.lumaStride;
    uint8_t* y = ctx.mbLuma;
    uint8_t* c = ctx.mbChroma;
    const auto edge = [&](T6DeblockFn kernel, uint8_t* at, const Thresholds& t, int bs0, int bs1,
                          int32_t bitDepth) {
      kernel(at, s, t.alpha, t.beta, t.indexA, bs0, bs1, bitDepth);
    };
    const Thresholds inner = luma(ctx.mbQp);
    const bool leftEdge = (ctx.mbAvail & kLeft) && (left[0] | left[1]);
    const bool topEdge = (ctx.mbAvail & kTop) && (top[0] | top[1]);
    if (leftEdge) {
      edge(dsp.deblockLumaVert, y, luma(ctx.leftQp), left[0], left[1], ctx.bitDepthLuma);
      edge(dsp.deblockChromaVert, c, chroma(ctx.leftQpChroma), left[0], left[1],
           ctx.bitDepthChroma);
    }
    if (mode == 0) {
      edge(dsp.deblockLumaVert, y + 4, inner, 2, 2, ctx.bitDepthLuma);
      edge(dsp.deblockLumaVert, y + 8, inner, innerV[0], innerV[1], ctx.bitDepthLuma);
      edge(dsp.deblockLumaVert, y + 12, inner, 2, 2, ctx.bitDepthLuma);
    } else {
      edge(dsp.deblockLumaVert, y + 8, inner, innerV[0], innerV[1], ctx.bitDepthLuma);
      edge(dsp.deblockLumaHor, y + 8 * s, inner, innerH[0], innerH[1], ctx.bitDepthLuma);
    }
    if (topEdge) {
      edge(dsp.deblockLumaHor, y, luma(topQp), top[0], top[1], ctx.bitDepthLuma);
      edge(dsp.deblockChromaHor, c, chroma(T6Dec_ChromaQp(ctx, topQp)), top[0], top[1],
           ctx.bitDepthChroma);
    }
    if (mode == 0) {
      edge(dsp.deblockLumaHor, y + 4 * s, inner, 2, 2, ctx.bitDepthLuma);
      edge(dsp.deblockLumaHor, y + 8 * s, inner, innerH[0], innerH[1], ctx.bitDepthLuma);
      edge(dsp.deblockLumaHor, y + 12 * s, inner, 2, 2, ctx.bitDepthLuma);
    }
  }
  ctx.leftQp = ctx.mbQp;
  ctx.topQpRow[ctx.mbX] = static_cast<uint8_t>(ctx.mbQp);
  if (!ctx.fixedSliceQp) ctx.leftQpChroma = ctx.mbQpChroma;
}

}  // namespace zorik
