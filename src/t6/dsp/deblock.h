// What the portable and the SSE2 loop filters share: the tC0 of a half edge, the record of one
// macroblock's edges and the order in which they are filtered.
#pragma once

#include <algorithm>
#include <cstdint>

#include "t6/dsp/dsp.h"

namespace zorik::t6 {

inline constexpr uint8_t T6DeblockTcTable[56] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7};

// tC0 of one half, scaled like alpha and beta and read back as a signed 32-bit value.
inline int32_t DeblockTc0(int indexA, int strength, int bitDepth) {
  const int64_t index = std::clamp<int64_t>(int64_t{indexA} + strength - 1, 0, 55);
  return static_cast<int32_t>(uint32_t{T6DeblockTcTable[index]} << ((bitDepth - 8) & 31));
}

// alpha and beta scaled for the bit depth; indexA unclamped, as the edge kernels take it.
struct T6EdgeThresholds {
  int32_t alpha, beta, indexA;
};

// The largest tC0 of the normal filter in 8-bit lanes: with tC at most 94 no saturation in forming
// the delta can pass the clip to +-tC unseen.
inline constexpr int kT6MaxByteTc0 = 92;

// One plane's thresholds made ready for filtering in 8-bit lanes, for every strength.
struct T6PlaneThresholds {
  T6EdgeThresholds thresholds;  // what they were made from
  // alpha, beta and (alpha >> 2) + 2, each clamped to 1 to 256 and less 1, in every byte.
  uint32_t alphaBytes, betaBytes, smallStepBytes;
  uint8_t tc0[4];  // of strengths 0 to 3
  bool none;       // a threshold of 0: no line passes
  bool bytes;      // the tC0 of every strength lies within the reach of bytes
};

// tC0 as the portable filter computes it, clamped to -512..255: beyond, every result is the same.
inline int T6ClampedTc0(int indexA, int strength, int bitDepth) {
  return std::clamp(DeblockTc0(indexA, strength, bitDepth), -512, 255);
}

inline T6PlaneThresholds T6PlanThresholds(const T6EdgeThresholds& t, int bitDepth) {
  // Meaningless where `none` holds; unsigned, as a threshold can be -2^31.
  const auto spread = [](int32_t threshold) {
    return ((static_cast<uint32_t>(std::min(threshold, 256)) - 1) & 0xFF) * 0x01010101u;
  };
  T6PlaneThresholds plan{t,
                         spread(t.alpha),
                         spread(t.beta),
                         spread((std::min(t.alpha, 1016) >> 2) + 2),
                         {},
                         t.alpha <= 0 || t.beta <= 0,
                         true};
  if (bitDepth == 8 && t.indexA >= 0 && t.indexA <= 53) {
    // Those of strengths 1 to 3 lie side by side in the table, at most 7.
    for (int strength = 1; strength <= 3; ++strength) {
      plan.tc0[strength] = T6DeblockTcTable[t.indexA + strength - 1];
    }
    return plan;
  }
  for (int strength = 1; strength <= 3; ++strength) {
    const int tc0 = T6ClampedTc0(t.indexA, strength, bitDepth);
    plan.tc0[strength] = static_cast<uint8_t>(tc0);
    plan.bytes = plan.bytes && tc0 >= 0 && tc0 <= kT6MaxByteTc0;
  }
  return plan;
}

// The strengths of the first and the second half of an edge, 0 to 3.
struct T6EdgeStrengths {
  uint8_t first, second;

  bool Any() const { return (first | second) != 0; }
};

// One macroblock's edges. A macroblock edge whose neighbour is unavailable has strengths 0.
struct T6MbDeblock {
  uint8_t* luma;    // the first luma sample of the macroblock
  uint8_t* chroma;  // its first Cb/Cr pair; the stride serves both planes
  int32_t stride;
  int32_t bitDepthLuma, bitDepthChroma;
  T6EdgeThresholds lumaLeft, lumaTop, lumaInner, chromaLeft, chromaTop;
  // Where every edge of a plane shares one set of thresholds (a slice of one QP), that set made
  // ready once for the slice, and the plane's thresholds above go unread; otherwise null.
  const T6PlaneThresholds *lumaPlan = nullptr, *chromaPlan = nullptr;
  T6EdgeStrengths left, innerVertical, top, innerHorizontal;
  // Intra 4x4 blocks: luma edges also at 4 and 12 across, of strength 2, and the top edge before
  // the horizontal inner ones, which it overlaps.
  bool blocks4x4;
};

// The edges in their order through the four edge kernels: left, inner vertical, inner horizontal
// and top; with 4x4 blocks left, vertical, top and horizontal. Chroma has no inner edges.
template <T6DeblockFn kLumaVertical, T6DeblockFn kLumaHorizontal, T6DeblockFn kChromaVertical,
          T6DeblockFn kChromaHorizontal>
void FilterMbEdges(const T6MbDeblock& mb) {
  const int s = mb.stride;
  const auto edge = [s](T6DeblockFn kernel, uint8_t* at, const T6EdgeThresholds& t,
                        T6EdgeStrengths bs, int32_t bitDepth) {
    if (bs.Any()) kernel(at, s, t.alpha, t.beta, t.indexA, bs.first, bs.second, bitDepth);
  };
  const T6EdgeThresholds* lumaPlan = mb.lumaPlan ? &mb.lumaPlan->thresholds : nullptr;
  const T6EdgeThresholds* chromaPlan = mb.chromaPlan ? &mb.chromaPlan->thresholds : nullptr;
  const T6EdgeThresholds& lumaLeft = lumaPlan ? *lumaPlan : mb.lumaLeft;
  const T6EdgeThresholds& lumaTop = lumaPlan ? *lumaPlan : mb.lumaTop;
  const T6EdgeThresholds& lumaInner = lumaPlan ? *lumaPlan : mb.lumaInner;
  const T6EdgeThresholds& chromaLeft = chromaPlan ? *chromaPlan : mb.chromaLeft;
  const T6EdgeThresholds& chromaTop = chromaPlan ? *chromaPlan : mb.chromaTop;
  const T6EdgeStrengths innerBlocks{2, 2};
  edge(kLumaVertical, mb.luma, lumaLeft, mb.left, mb.bitDepthLuma);
  edge(kChromaVertical, mb.chroma, chromaLeft, mb.left, mb.bitDepthChroma);
  if (mb.blocks4x4) edge(kLumaVertical, mb.luma + 4, lumaInner, innerBlocks, mb.bitDepthLuma);
  edge(kLumaVertical, mb.luma + 8, lumaInner, mb.innerVertical, mb.bitDepthLuma);
  if (mb.blocks4x4) {
    edge(kLumaVertical, mb.luma + 12, lumaInner, innerBlocks, mb.bitDepthLuma);
  } else {
    edge(kLumaHorizontal, mb.luma + 8 * s, lumaInner, mb.innerHorizontal, mb.bitDepthLuma);
  }
  edge(kLumaHorizontal, mb.luma, lumaTop, mb.top, mb.bitDepthLuma);
  edge(kChromaHorizontal, mb.chroma, chromaTop, mb.top, mb.bitDepthChroma);
  if (mb.blocks4x4) {
    edge(kLumaHorizontal, mb.luma + 4 * s, lumaInner, innerBlocks, mb.bitDepthLuma);
    edge(kLumaHorizontal, mb.luma + 8 * s, lumaInner, mb.innerHorizontal, mb.bitDepthLuma);
    edge(kLumaHorizontal, mb.luma + 12 * s, lumaInner, innerBlocks, mb.bitDepthLuma);
  }
}

}  // namespace zorik::t6
