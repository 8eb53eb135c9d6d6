// Loop-filter control: the strengths of a macroblock's edges, their thresholds and the order in
// which the edge kernels run.
#include "t6/dsp/deblock.h"

#include <cstdlib>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

constexpr uint32_t kLeft = 1, kTop = 2;

// A table value scaled by 2^(bitDepth - 8), in wrapping 32-bit arithmetic.
int32_t Scaled(const uint8_t* table, int64_t index, int32_t bitDepth) {
  const int64_t clipped = std::min<int64_t>(std::max<int64_t>(index, 0), kT6MaxQp);
  return static_cast<int32_t>(uint32_t{table[clipped]}
                              << (static_cast<uint32_t>(bitDepth - 8) & 31));
}

T6EdgeThresholds ThresholdsOf(const T6DecContext& ctx, int32_t q, int32_t qpOffset,
                              int32_t bitDepth) {
  const int64_t indexA = int64_t{ctx.alphaOffset} + q - qpOffset;
  const int64_t indexB = int64_t{ctx.betaOffset} + q - qpOffset;
  return {Scaled(T6DeblockAlphaTable, indexA, bitDepth),
          Scaled(T6DeblockBetaTable, indexB, bitDepth),
          static_cast<int32_t>(static_cast<uint32_t>(indexA))};
}

uint8_t EdgeStrength(const T6MotionRecord& n, const T6MotionRecord& c, bool macroblockEdge) {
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
uint8_t CodedStrength(const T6MotionRecord& n, const T6MotionRecord& c) {
  return n.coded | c.coded ? 2 : 0;
}

struct MbStrengths {
  T6EdgeStrengths left, innerVertical, top, innerHorizontal;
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
          ? T6EdgeStrengths{CodedStrength(g[5], g[6]), CodedStrength(g[9], g[10])}
          : T6EdgeStrengths{EdgeStrength(g[5], g[6], false), EdgeStrength(g[9], g[10], false)};
  s.innerHorizontal =
      columnsShareMotion
          ? T6EdgeStrengths{CodedStrength(g[5], g[9]), CodedStrength(g[6], g[10])}
          : T6EdgeStrengths{EdgeStrength(g[5], g[9], false), EdgeStrength(g[6], g[10], false)};
  return s;
}

}  // namespace

void ComputeFixedThresholds(T6DecContext& ctx) {
  const T6EdgeThresholds luma = ThresholdsOf(ctx, ctx.sliceQp, ctx.qpOffsetLuma, ctx.bitDepthLuma);
  const T6EdgeThresholds chroma =
      ThresholdsOf(ctx, ChromaQp(ctx, ctx.sliceQp), ctx.qpOffsetChroma, ctx.bitDepthChroma);
  ctx.fixedLumaAlpha = luma.alpha, ctx.fixedLumaBeta = luma.beta, ctx.fixedLumaIndexA = luma.indexA;
  ctx.fixedChromaAlpha = chroma.alpha, ctx.fixedChromaBeta = chroma.beta;
  ctx.fixedChromaIndexA = chroma.indexA;
}

void T6Dec_DeblockMb(T6DecContext& ctx, int mode) {
  const MbStrengths strengths = StrengthsOf(ctx.motionGrid, mode);
  T6MbDeblock mb;
  mb.left = ctx.mbAvail & kLeft ? strengths.left : T6EdgeStrengths{};
  mb.top = ctx.mbAvail & kTop ? strengths.top : T6EdgeStrengths{};
  mb.innerVertical = strengths.innerVertical;
  mb.innerHorizontal = strengths.innerHorizontal;
  mb.blocks4x4 = mode == k4x4Intra;
  const bool anyInner = mb.blocks4x4 || mb.innerVertical.Any() || mb.innerHorizontal.Any();
  if (anyInner || mb.left.Any() || mb.top.Any()) {
    mb.luma = ctx.mbLuma, mb.chroma = ctx.mbChroma, mb.stride = ctx.lumaStride;
    mb.bitDepthLuma = ctx.bitDepthLuma, mb.bitDepthChroma = ctx.bitDepthChroma;
    if (ctx.fixedSliceQp) {
      mb.lumaLeft = mb.lumaTop =
          mb.lumaInner = {ctx.fixedLumaAlpha, ctx.fixedLumaBeta, ctx.fixedLumaIndexA};
      mb.chromaLeft =
          mb.chromaTop = {ctx.fixedChromaAlpha, ctx.fixedChromaBeta, ctx.fixedChromaIndexA};
    } else {
      // Only the thresholds of the edges that filter.
      const auto luma = [&](int32_t neighbourQp) {
        return ThresholdsOf(ctx, (ctx.mbQp + neighbourQp + 1) >> 1, ctx.qpOffsetLuma,
                            ctx.bitDepthLuma);
      };
      const auto chroma = [&](int32_t neighbourQpChroma) {
        const auto q = static_cast<int32_t>((int64_t{ctx.mbQpChroma} + neighbourQpChroma + 1) >> 1);
        return ThresholdsOf(ctx, q, ctx.qpOffsetChroma, ctx.bitDepthChroma);
      };
      if (anyInner) mb.lumaInner = luma(ctx.mbQp);
      if (mb.left.Any()) mb.lumaLeft = luma(ctx.leftQp), mb.chromaLeft = chroma(ctx.leftQpChroma);
      if (mb.top.Any()) {
        const int32_t topQp = ctx.topQpRow[ctx.mbX];
        mb.lumaTop = luma(topQp), mb.chromaTop = chroma(ChromaQp(ctx, topQp));
      }
    }
    ctx.dsp.deblockMb(mb);
  }
  ctx.leftQp = ctx.mbQp;
  ctx.topQpRow[ctx.mbX] = static_cast<uint8_t>(ctx.mbQp);
  if (!ctx.fixedSliceQp) ctx.leftQpChroma = ctx.mbQpChroma;
}

}  // namespace zorik::t6
