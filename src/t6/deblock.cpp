// Loop-filter control: the strengths of a macroblock's edges, their thresholds and the order in
// which the edge kernels run.
#include <cstdlib>

#include "t6/context.h"

namespace zorik::t6 {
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

// An inner edge between two blocks of one inter partition: their motion is the same, so only
// coefficients filter it.
int CodedStrength(const T6MotionRecord& n, const T6MotionRecord& c) {
  return n.coded | c.coded ? 2 : 0;
}

// Two halves of an edge, first and second.
struct EdgeStrengths {
  int first, second;

  bool Any() const { return (first | second) != 0; }
};

struct MbStrengths {
  EdgeStrengths left, innerVertical, top, innerHorizontal;
};

enum Mode { k4x4Intra = 0, k8x8Intra = 1, k16x16 = 2, k16x8 = 3, k8x16 = 4, kSkip = 6 };

MbStrengths StrengthsOf(const T6MotionRecord* g, int mode) {
  if (mode <= k8x8Intra) return {{3, 3}, {2, 2}, {3, 3}, {2, 2}};
  MbStrengths s;
  s.left = {EdgeStrength(g[4], g[5], true), EdgeStrength(g[8], g[9], true)};
  s.top = {EdgeStrength(g[1], g[5], true), EdgeStrength(g[2], g[6], true)};
  // A skipped macroblock moves as one and has no coefficients: its inner edges stay as they are.
  if (mode == kSkip) {
    s.innerVertical = s.innerHorizontal = {0, 0};
    return s;
  }
  const bool rowsShareMotion = mode == k16x16 || mode == k16x8;
  const bool columnsShareMotion = mode == k16x16 || mode == k8x16;
  s.innerVertical =
      rowsShareMotion
          ? EdgeStrengths{CodedStrength(g[5], g[6]), CodedStrength(g[9], g[10])}
          : EdgeStrengths{EdgeStrength(g[5], g[6], false), EdgeStrength(g[9], g[10], false)};
  s.innerHorizontal =
      columnsShareMotion
          ? EdgeStrengths{CodedStrength(g[5], g[9]), CodedStrength(g[6], g[10])}
          : EdgeStrengths{EdgeStrength(g[5], g[9], false), EdgeStrength(g[6], g[10], false)};
  return s;
}

}  // namespace

void ComputeFixedThresholds(T6DecContext& ctx) {
  const Thresholds luma = ThresholdsOf(ctx, ctx.sliceQp, ctx.qpOffsetLuma, ctx.bitDepthLuma);
  const Thresholds chroma =
      ThresholdsOf(ctx, ChromaQp(ctx, ctx.sliceQp), ctx.qpOffsetChroma, ctx.bitDepthChroma);
  ctx.fixedLumaAlpha = luma.alpha, ctx.fixedLumaBeta = luma.beta, ctx.fixedLumaIndexA = luma.indexA;
  ctx.fixedChromaAlpha = chroma.alpha, ctx.fixedChromaBeta = chroma.beta;
  ctx.fixedChromaIndexA = chroma.indexA;
}

void T6Dec_DeblockMb(T6DecContext& ctx, int mode) {
  const MbStrengths strengths = StrengthsOf(ctx.motionGrid, mode);
  const bool fixed = ctx.fixedSliceQp;
  const int32_t topQp = ctx.topQpRow[ctx.mbX];
  const auto luma = [&](int32_t neighbourQp) {
    if (fixed) return Thresholds{ctx.fixedLumaAlpha, ctx.fixedLumaBeta, ctx.fixedLumaIndexA};
    return ThresholdsOf(ctx, (ctx.mbQp + neighbourQp + 1) >> 1, ctx.qpOffsetLuma, ctx.bitDepthLuma);
  };
  const auto chroma = [&](int32_t neighbourQp) {
    if (fixed) return Thresholds{ctx.fixedChromaAlpha, ctx.fixedChromaBeta, ctx.fixedChromaIndexA};
    const auto q = static_cast<int32_t>((int64_t{ctx.mbQpChroma} + neighbourQp + 1) >> 1);
    return ThresholdsOf(ctx, q, ctx.qpOffsetChroma, ctx.bitDepthChroma);
  };
  const T6DspTable& dsp = ctx.dsp;
  const int s = ctx.lumaStride;
  uint8_t* y = ctx.mbLuma;
  uint8_t* c = ctx.mbChroma;
  // An edge whose two halves are both of strength 0 is left as it is.
  const auto edge = [&](T6DeblockFn kernel, uint8_t* at, const Thresholds& t, EdgeStrengths bs,
                        int32_t bitDepth) {
    if (bs.Any()) kernel(at, s, t.alpha, t.beta, t.indexA, bs.first, bs.second, bitDepth);
  };
  // Most inter macroblocks filter no inner edge: their thresholds are found when one needs them.
  const EdgeStrengths innerBlocks{2, 2};
  const bool anyInner =
      mode == k4x4Intra || strengths.innerVertical.Any() || strengths.innerHorizontal.Any();
  const Thresholds inner = anyInner ? luma(ctx.mbQp) : Thresholds{};
  if ((ctx.mbAvail & kLeft) && strengths.left.Any()) {
    edge(dsp.deblockLumaVert, y, luma(ctx.leftQp), strengths.left, ctx.bitDepthLuma);
    edge(dsp.deblockChromaVert, c, chroma(ctx.leftQpChroma), strengths.left, ctx.bitDepthChroma);
  }
  if (mode == k4x4Intra) {
    edge(dsp.deblockLumaVert, y + 4, inner, innerBlocks, ctx.bitDepthLuma);
    edge(dsp.deblockLumaVert, y + 8, inner, strengths.innerVertical, ctx.bitDepthLuma);
    edge(dsp.deblockLumaVert, y + 12, inner, innerBlocks, ctx.bitDepthLuma);
  } else {
    edge(dsp.deblockLumaVert, y + 8, inner, strengths.innerVertical, ctx.bitDepthLuma);
    edge(dsp.deblockLumaHor, y + 8 * s, inner, strengths.innerHorizontal, ctx.bitDepthLuma);
  }
  if ((ctx.mbAvail & kTop) && strengths.top.Any()) {
    edge(dsp.deblockLumaHor, y, luma(topQp), strengths.top, ctx.bitDepthLuma);
    edge(dsp.deblockChromaHor, c, chroma(ChromaQp(ctx, topQp)), strengths.top, ctx.bitDepthChroma);
  }
  if (mode == k4x4Intra) {
    edge(dsp.deblockLumaHor, y + 4 * s, inner, innerBlocks, ctx.bitDepthLuma);
    edge(dsp.deblockLumaHor, y + 8 * s, inner, strengths.innerHorizontal, ctx.bitDepthLuma);
    edge(dsp.deblockLumaHor, y + 12 * s, inner, innerBlocks, ctx.bitDepthLuma);
  }
  ctx.leftQp = ctx.mbQp;
  ctx.topQpRow[ctx.mbX] = static_cast<uint8_t>(ctx.mbQp);
  if (!ctx.fixedSliceQp) ctx.leftQpChroma = ctx.mbQpChroma;
}

}  // namespace zorik::t6
