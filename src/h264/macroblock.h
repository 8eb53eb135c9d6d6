// The macroblock being decoded: what the macroblock layer parses and reconstruction consumes.
#pragma once

#include <cstdint>

#include "h264/context.h"
#include "h264/scan_tables.h"

namespace zorik::h264 {

// The record and motion of the macroblock at (x, y) when it is available to the current one.
struct Neighbours {
  const MbRecord* left;
  const MbRecord* top;
  const MbRecord* topRight;
  const MbRecord* topLeft;
  const MbMotion* leftMotion;
  const MbMotion* topMotion;
  const MbMotion* topRightMotion;
  const MbMotion* topLeftMotion;
};

}  // namespace zorik::h264

namespace zorik::h264 {

// The neighbouring macroblocks of `mb` that belong to its slice (6.4.9).
Neighbours FindNeighbours(const Context& ctx, const Macroblock& mb);

// One 4x4 block's motion as a neighbour sees it (8.4.1.3.2).
struct MotionNeighbour {
  bool available;
  int refIdx;
  int16_t mv[2];
};

// The neighbour of the 4x4 block (bx, by) of the current macroblock at (bx + dx, by + dy); dx and
// dy are -1, 0 or the partition's width for C. `own` is the current macroblock's motion so far.
MotionNeighbour NeighbourMotion(const Neighbours& n, const MbMotion& own, int list, int bx, int by,
                                int dx, int dy, int width);

// The vector prediction of 8.4.1.3 for a partition at 4x4 block (bx, by), `width` x `height`
// blocks, and writes nothing.
void PredictMv(const Neighbours& n, const MbMotion& own, int list, int refIdx, int bx, int by,
               int width, int height, int16_t (&mvp)[2]);

// P_Skip motion (8.4.1.1) into `own`.
void PredictPSkip(const Neighbours& n, MbMotion& own);

// Direct motion (8.4.1.2) of the quadrants whose bits are set.
void PredictDirect(Context& ctx, const Macroblock& mb, const Neighbours& n, MbMotion& motion,
                   unsigned quadrants);

// Parses one CAVLC macroblock; false fails it. `skipRun` carries mb_skip_run between calls.
bool ParseCavlcMacroblock(Context& ctx, Macroblock& mb, const Neighbours& n, MbMotion& motion,
                          int32_t& skipRun);

// Parses one CABAC macroblock; false fails it. The caller reads end_of_slice_flag.
bool ParseCabacMacroblock(Context& ctx, Macroblock& mb, const Neighbours& n, MbMotion& motion);

// Prediction and residual of a parsed macroblock into the current picture.
void ReconstructMacroblock(Context& ctx, Macroblock& mb, const Neighbours& n,
                           const MbMotion& motion);

// The loop filter (8.7) of one macroblock row of the current picture, once the row is decoded.
// Rows go in order.
void DeblockRow(Context& ctx, uint32_t y);

// The thresholds of `slice` by the average QP of an edge.
void MakeDeblockThresholds(const SliceInfo& slice, DeblockThresholdsByQp& byQp);

// The thresholds of a macroblock of QP `qp` in `slice` whose left and upper neighbours have
// `qpLeft` and `qpTop`; `byQp` is the slice's.
void H264Dec_SetDeblockEdgeParams(const SliceInfo& slice, const DeblockThresholdsByQp& byQp, int qp,
                                  int qpLeft, int qpTop, DeblockParams& params);

// The coefficient scans of the current picture: zig-zag for frames, the field scans for fields.
inline const uint8_t* Scan4x4(const Context& ctx) {
  return ctx.Field() ? kFieldScan4x4 : kZigzag4x4;
}
inline const uint8_t* Scan8x8(const Context& ctx) {
  return ctx.Field() ? kFieldScan8x8 : kZigzag8x8;
}

// The chroma QP of Table 8-15 for a luma QP and an offset.
int ChromaQp(int qp, int offset);

}  // namespace zorik::h264
