// Motion-compensated prediction of a P macroblock, and the enlargement of the base layer that the
// enhancement layer may predict from.
#include "t6/context.h"

namespace zorik::t6 {
namespace {

// The vectors that keep an N x N block within the replicated borders, in 32 bits: the picture
// may be wider or taller than 8192 samples.
struct Bounds {
  int32_t minX, maxX, minY, maxY;

  // As unsigned distances from the lower bounds: two comparisons instead of four.
  bool Holds(int32_t vx, int32_t vy) const {
    return static_cast<uint32_t>(vx) - static_cast<uint32_t>(minX) <=
               static_cast<uint32_t>(maxX) - static_cast<uint32_t>(minX) &&
           static_cast<uint32_t>(vy) - static_cast<uint32_t>(minY) <=
               static_cast<uint32_t>(maxY) - static_cast<uint32_t>(minY);
  }
};

// The bounds of the N x N block at block offset b.
template <int kSize>
Bounds BoundsOf(const T6DecContext& ctx, int b) {
  const int32_t px = 16 * ctx.mbX + 8 * (b & 1), py = 16 * ctx.mbY + 8 * (b >> 1);
  const int32_t w = ctx.codedWidth, h = ctx.codedHeight >> ctx.fieldPicture;
  return {-4 * (px + 30), 4 * (w + 29 - px - kSize), -4 * (py + 18), 4 * (h + 17 - py - kSize)};
}

// One 16x16 or 8x8 block from its motion record. Unless the vector is known to lie within the
// area that the replicated borders cover, it is clipped to it; a clipped vector keeps its own
// fraction.
template <int kSize, bool kClip = true>
void McBlock(T6DecContext& ctx, const T6MotionRecord& motion, int b, const Bounds& bounds) {
  const T6Reference& ref = ctx.refs[motion.ref];
  const int32_t vx = motion.mvx, vy = motion.mvy;
  int32_t cx = vx, cy = vy;
  if constexpr (kClip) {
    cx = vx < bounds.minX ? bounds.minX : std::min(vx, bounds.maxX);
    cy = vy < bounds.minY ? bounds.minY : std::min(vy, bounds.maxY);
  }
  const int32_t s = ctx.lumaStride;
  const int fraction = (vx & 3) + 4 * (vy & 3);
  const int32_t dx = 8 * (b & 1), dy = 8 * (b >> 1);
  uint8_t* luma = ctx.mbLuma + dy * s + dx;
  const uint8_t* lumaSrc =
      ref.planes.luma + ctx.mbLumaOffset + dx + (cx >> 2) + ((cy >> 2) + dy) * s;
  uint8_t* chroma = ctx.mbChroma + (dy / 2) * s + dx;
  const uint8_t* chromaSrc =
      ref.planes.chroma + ctx.mbChromaOffset + dx + ((cx >> 2) & ~1) + ((cy >> 3) + dy / 2) * s;
  const int16_t vector[2] = {motion.mvx, motion.mvy};
  if constexpr (kSize == 16) {
    ctx.dsp.lumaPut16x16[fraction](luma, lumaSrc, s);
    ctx.dsp.chromaPut8x8(chromaSrc, chroma, s, vector);
  } else {
    ctx.dsp.lumaPut8x8[fraction](luma, lumaSrc, s);
    ctx.dsp.chromaPut4x4(chromaSrc, chroma, s, vector);
  }
}

// A 16x16 partition whose vector leaves the bounds.
ZORIK_NO_INLINE void T6Dec_McBlock16x16Clipped(T6DecContext& ctx) {
  McBlock<16>(ctx, ctx.motionGrid[5], 0, BoundsOf<16>(ctx, 0));
}

void T6Dec_McBlock8x8(T6DecContext& ctx, const T6MotionRecord& motion, int b) {
  if (motion.ref < 0) return;
  McBlock<8>(ctx, motion, b, BoundsOf<8>(ctx, b));
}

// The four 8x8 blocks in turn, out of the way of the whole macroblock's path.
ZORIK_NO_INLINE void T6Dec_PredictBlocks8x8(T6DecContext& ctx) {
  const T6MotionRecord* grid = ctx.motionGrid;
  T6Dec_McBlock8x8(ctx, grid[5], 0);
  T6Dec_McBlock8x8(ctx, grid[6], 1);
  T6Dec_McBlock8x8(ctx, grid[9], 2);
  T6Dec_McBlock8x8(ctx, grid[10], 3);
}

inline uint8_t HalfSample(int a, int b, int c, int d) {
  return ClipSample((9 * (b + c) - a - d + 8) >> 4);
}

// Doubles an n x n block whose samples lie `step` bytes apart into `dst`, where output samples
// also lie `step` bytes apart.
template <int kSize, int kStep>
void Upsample(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  const auto s = [&](int x, int y) -> int { return src[y * srcStride + x * kStep]; };
  uint8_t vertical[kSize][kSize + 3];  // columns -1 to kSize + 1
  for (int j = 0; j < kSize; ++j) {
    for (int i = -1; i <= kSize + 1; ++i) {
      vertical[j][i + 1] = HalfSample(s(i, j - 1), s(i, j), s(i, j + 1), s(i, j + 2));
    }
  }
  for (int j = 0; j < kSize; ++j) {
    uint8_t* even = dst + 2 * j * dstStride;
    uint8_t* odd = even + dstStride;
    const uint8_t* v = vertical[j] + 1;
    for (int i = 0; i < kSize; ++i) {
      even[2 * i * kStep] = static_cast<uint8_t>(s(i, j));
      even[(2 * i + 1) * kStep] = HalfSample(s(i - 1, j), s(i, j), s(i + 1, j), s(i + 2, j));
      odd[2 * i * kStep] = v[i];
      odd[(2 * i + 1) * kStep] = HalfSample(v[i - 1], v[i], v[i + 1], v[i + 2]);
    }
  }
}

struct BaseOrigin {
  const uint8_t* luma;
  const uint8_t* chroma;
  int stride;
};

// The co-located block of the base layer of the picture being decoded.
BaseOrigin BaseBlock(const T6DecContext& ctx) {
  const int stride = ctx.codedWidth / 2 + 2 * kT6LumaBorder;
  const T6Planes& base = ctx.curPicture->layer[0];
  int lumaRows = kT6FrameRowsAbove, chromaRows = kT6FrameRowsAbove / 2;
  if (ctx.fieldPicture) {
    lumaRows = kT6FieldRowsAbove, chromaRows = kT6FieldRowsAbove / 2;
    if (ctx.bottomField) {
      lumaRows += ctx.codedHeight / 4 + 2 * kT6FieldRowsAbove;
      chromaRows += ctx.codedHeight / 8 + kT6FieldRowsAbove;
    }
  }
  return {base.luma + (lumaRows + 8 * ctx.mbY) * stride + kT6LumaBorder + 8 * ctx.mbX,
          base.chroma + (chromaRows + 4 * ctx.mbY) * stride + kT6LumaBorder + 8 * ctx.mbX, stride};
}

}  // namespace

void T6Dec_InterPredMb(T6DecContext& ctx, int type) {
  // A skipped macroblock moves as a whole; as one block it clips alike unless its vector leaves
  // the bounds of the 16x16 block, the tightest of its four blocks'. A vector within the bounds,
  // the common case, needs no clipping.
  if (type == 2 || type == 6) {
    const T6MotionRecord& motion = ctx.motionGrid[5];
    const Bounds bounds = BoundsOf<16>(ctx, 0);
    if (bounds.Holds(motion.mvx, motion.mvy)) [[likely]] {
      McBlock<16, /*kClip=*/false>(ctx, motion, 0, bounds);
      return;
    }
    if (type == 2) {
      T6Dec_McBlock16x16Clipped(ctx);
      return;
    }
  }
  T6Dec_PredictBlocks8x8(ctx);
}

void T6Dec_UpsampleBaseLuma(const T6DecContext& ctx) {
  const BaseOrigin base = BaseBlock(ctx);
  Upsample<8, 1>(base.luma, base.stride, ctx.mbLuma, ctx.lumaStride);
}

void T6Dec_UpsampleBaseChroma(const T6DecContext& ctx) {
  const BaseOrigin base = BaseBlock(ctx);
  Upsample<4, 2>(base.chroma, base.stride, ctx.mbChroma, ctx.lumaStride);
  Upsample<4, 2>(base.chroma + 1, base.stride, ctx.mbChroma + 1, ctx.lumaStride);
}

}  // namespace zorik::t6
