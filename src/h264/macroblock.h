// The macroblock being decoded: what the macroblock layer parses and reconstruction consumes.
#pragma once

#include <array>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/compiler.h"
#include "h264/context.h"
#include "h264/scan_tables.h"

namespace zorik::h264 {

// The record and motion of the macroblock at (x, y) when it is available to the current one.
struct Neighbours {
  const H264MbInfo* left;
  const H264MbInfo* top;
  const H264MbInfo* topRight;
  const H264MbInfo* topLeft;
  const MbMotion* leftMotion;
  const MbMotion* topMotion;
  const MbMotion* topRightMotion;
  const MbMotion* topLeftMotion;
};

}  // namespace zorik::h264

namespace zorik::h264 {

// The neighbouring macroblocks of `mb` that belong to its slice (6.4.9).
inline Neighbours FindNeighbours(const H264ThreadCtx& ctx, const Macroblock& mb) {
  // Slices are decoded in address order and never overlap, so a neighbour belongs to the current
  // slice exactly when its address is not below the slice's first.
  Neighbours n{};
  const uint32_t w = ctx.widthInMbs, address = mb.address, first = ctx.header.firstMb;
  const H264MbInfo* records = ctx.mbs;
  const MbMotion* motion = ctx.Motion(ctx.current, ctx.structure);
  if (mb.x > 0 && address - 1 >= first) {
    n.left = &records[address - 1];
    n.leftMotion = &motion[address - 1];
  }
  if (mb.y == 0 || address + 1 < first + w) return n;  // nothing above is in the slice
  const uint32_t above = address - w;
  if (mb.x + 1 < w) {
    n.topRight = &records[above + 1];
    n.topRightMotion = &motion[above + 1];
  }
  if (above < first) return n;
  n.top = &records[above];
  n.topMotion = &motion[above];
  if (mb.x > 0 && above - 1 >= first) {
    n.topLeft = &records[above - 1];
    n.topLeftMotion = &motion[above - 1];
  }
  return n;
}

// A luma 4x4 block by its decoding index (6.4.3): its raster index, and its entry in a grid of
// 5 x 5, 5 * (y + 1) + x + 1 for block (x, y), whose first row and column stand for the
// neighbouring macroblocks' blocks.
struct LumaBlock {
  uint8_t raster, gridEntry;
};
constexpr std::array<LumaBlock, 16> MakeLumaBlocks() {
  std::array<LumaBlock, 16> blocks{};
  for (int index = 0; index < 16; ++index) {
    const int q = index >> 2, k = index & 3;
    const int bx = 2 * (q & 1) + (k & 1), by = 2 * (q >> 1) + (k >> 1);
    blocks[index] = {static_cast<uint8_t>(4 * by + bx),
                     static_cast<uint8_t>(5 * (by + 1) + bx + 1)};
  }
  return blocks;
}
inline constexpr std::array<LumaBlock, 16> kLumaBlocks = MakeLumaBlocks();

// One 4x4 block's motion as a neighbour sees it (8.4.1.3.2).
struct MotionNeighbour {
  bool available;
  int refIdx;
  int16_t mv[2];
};

// The neighbours A, B and C (or D in its place) of the whole macroblock in `list`.
void WholeMbNeighbours(const Neighbours& n, const MbMotion& own, int list,
                       MotionNeighbour (&abc)[3]);

// The median prediction of 8.4.1.3.1 from the neighbours A, B and C (D standing in for a missing
// C), with its cases of a single matching reference and of A alone.
inline void MedianMv(const MotionNeighbour& a, const MotionNeighbour& b, const MotionNeighbour& c,
                     int refIdx, int16_t (&mvp)[2]) {
  const MotionNeighbour* only = nullptr;
  if (!b.available && !c.available && a.available) {
    only = &a;
  } else if ((a.refIdx == refIdx) + (b.refIdx == refIdx) + (c.refIdx == refIdx) == 1) {
    only = a.refIdx == refIdx ? &a : b.refIdx == refIdx ? &b : &c;
  }
  if (only) {
    mvp[0] = only->mv[0];
    mvp[1] = only->mv[1];
    return;
  }
  mvp[0] = static_cast<int16_t>(Median(a.mv[0], b.mv[0], c.mv[0]));
  mvp[1] = static_cast<int16_t>(Median(a.mv[1], b.mv[1], c.mv[1]));
}

// The decoding order of the 4x4 block at raster position (x, y) inside a macroblock.
constexpr int DecodingIndex(int x, int y) {
  return 4 * (2 * (y >> 1) + (x >> 1)) + 2 * (y & 1) + (x & 1);
}

ZORIK_ALWAYS_INLINE MotionNeighbour FromMacroblock(const MbMotion* motion, int list, int block) {
  if (!motion) return {false, -1, {0, 0}};
  MotionNeighbour n{true, motion->refIdx[list][(block >> 3 << 1) | ((block & 3) >> 1)], {0, 0}};
  if (n.refIdx >= 0) {
    n.mv[0] = motion->mv[list][block][0];
    n.mv[1] = motion->mv[list][block][1];
  }
  return n;
}

// The block at (dx, dy) from the 4x4 block (bx, by) of a partition `width` blocks wide
// (6.4.11.7): in a neighbouring macroblock, or inside this one when it precedes the partition.
ZORIK_ALWAYS_INLINE MotionNeighbour NeighbourOf(const Neighbours& n, const MbMotion& own, int list,
                                                int bx, int by, int dx, int dy, int width) {
  const int x = bx + dx, y = by + dy;
  if (y < 0) {
    if (x < 0) return FromMacroblock(n.topLeftMotion, list, 15);
    if (x >= 4) return FromMacroblock(n.topRightMotion, list, 12);
    return FromMacroblock(n.topMotion, list, 12 + x);
  }
  if (x < 0) return FromMacroblock(n.leftMotion, list, 4 * y + 3);
  if (x >= 4) return {false, -1, {0, 0}};
  // Inside the macroblock: only blocks that precede the current one in decoding order.
  if (dy < 0 && dx == width && DecodingIndex(x, y) > DecodingIndex(bx, by)) {
    return {false, -1, {0, 0}};
  }
  return FromMacroblock(&own, list, 4 * y + x);
}

// The vector prediction of 8.4.1.3 for a partition of kWidth x kHeight 4x4 blocks at block
// (bx, by), with the directional rules of 16x8 and 8x16 partitions; writes nothing.
template <int kWidth, int kHeight>
ZORIK_ALWAYS_INLINE void PredictPartitionMv(const Neighbours& n, const MbMotion& own, int list,
                                            int refIdx, int bx, int by, int16_t (&mvp)[2]) {
  const MotionNeighbour a = NeighbourOf(n, own, list, bx, by, -1, 0, kWidth);
  const MotionNeighbour b = NeighbourOf(n, own, list, bx, by, 0, -1, kWidth);
  MotionNeighbour c = NeighbourOf(n, own, list, bx, by, kWidth, -1, kWidth);
  if (!c.available) c = NeighbourOf(n, own, list, bx, by, -1, -1, kWidth);
  const auto use = [&](const MotionNeighbour& source) {
    mvp[0] = source.mv[0];
    mvp[1] = source.mv[1];
  };
  if constexpr (kWidth == 4 && kHeight == 2) {
    if (by == 0 && b.refIdx == refIdx) return use(b);
    if (by == 2 && a.refIdx == refIdx) return use(a);
  } else if constexpr (kWidth == 2 && kHeight == 4) {
    if (bx == 0 && a.refIdx == refIdx) return use(a);
    if (bx == 2 && c.refIdx == refIdx) return use(c);
  }
  MedianMv(a, b, c, refIdx, mvp);
}

// The vector prediction of 8.4.1.3 for a partition at 4x4 block (bx, by), `width` x `height`
// blocks, and writes nothing.
void H264Dec_PredictMv(const Neighbours& n, const MbMotion& own, int list, int refIdx, int bx,
                       int by, int width, int height, int16_t (&mvp)[2]);

// P_Skip motion (8.4.1.1) into `own`.
void H264Dec_PredictPSkipMv(const Neighbours& n, MbMotion& own);

// Direct motion (8.4.1.2) of the quadrants whose bits are set.
void PredictDirect(H264ThreadCtx& ctx, const Macroblock& mb, const Neighbours& n, MbMotion& motion,
                   unsigned quadrants);

// Parses one CAVLC macroblock; false fails it. `skipRun` carries mb_skip_run between calls.
bool H264Dec_DecodeMbCavlc(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                           MbMotion& motion, int32_t& skipRun);

// Parses one CABAC macroblock; false fails it. The caller reads end_of_slice_flag.
bool H264Dec_DecodeMbCabac(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                           MbMotion& motion);

// Prediction and residual of a parsed macroblock into the current picture.
void H264Dec_ReconstructMacroblock(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                                   const MbMotion& motion);

// Installs the slice's inter prediction, weighted where its weights are not all the defaults.
void H264Dec_SetInterPredTable(H264ThreadCtx& ctx);

// The loop filter (8.7) of one macroblock row of the current picture, once the row is decoded.
// Rows go in order.
void DeblockRow(H264ThreadCtx& ctx, uint32_t y);

// The thresholds of `slice` by the average QP of an edge.
void MakeDeblockThresholds(const SliceInfo& slice, DeblockThresholdsByQp& byQp);

// The thresholds of a macroblock of QP `qp` whose left and upper neighbours have `qpLeft` and
// `qpTop`, from its slice's `byQp`.
void H264Dec_SetDeblockEdgeParams(const DeblockThresholdsByQp& byQp, int qp, int qpLeft, int qpTop,
                                  H264DeblockSliceParams& params);

// The coefficient scans of the current picture: zig-zag for frames, the field scans for fields.
inline const uint8_t* Scan4x4(const H264ThreadCtx& ctx) {
  return ctx.Field() ? kFieldScan4x4 : kZigzag4x4;
}
inline const uint8_t* Scan8x8(const H264ThreadCtx& ctx) {
  return ctx.Field() ? kFieldScan8x8 : kZigzag8x8;
}

// The chroma QP of Table 8-15 for a luma QP and an offset.
int ChromaQp(int qp, int offset);

}  // namespace zorik::h264
