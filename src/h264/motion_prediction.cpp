// Motion vector prediction, H.264 8.4.1.3, and the neighbours it reads (6.4.11.7).
#include <cstdlib>

#include "common/arithmetic.h"
#include "common/compiler.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

namespace {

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

}  // namespace

namespace {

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

}  // namespace

void WholeMbNeighbours(const Neighbours& n, const MbMotion& own, int list,
                       MotionNeighbour (&abc)[3]) {
  abc[0] = NeighbourOf(n, own, list, 0, 0, -1, 0, 4);
  abc[1] = NeighbourOf(n, own, list, 0, 0, 0, -1, 4);
  abc[2] = NeighbourOf(n, own, list, 0, 0, 4, -1, 4);
  if (!abc[2].available) abc[2] = NeighbourOf(n, own, list, 0, 0, -1, -1, 4);
}

void H264Dec_PredictMv(const Neighbours& n, const MbMotion& own, int list, int refIdx, int bx,
                       int by, int width, int height, int16_t (&mvp)[2]) {
  const MotionNeighbour a = NeighbourOf(n, own, list, bx, by, -1, 0, width);
  const MotionNeighbour b = NeighbourOf(n, own, list, bx, by, 0, -1, width);
  MotionNeighbour c = NeighbourOf(n, own, list, bx, by, width, -1, width);
  if (!c.available) c = NeighbourOf(n, own, list, bx, by, -1, -1, width);
  const auto use = [&](const MotionNeighbour& source) {
    mvp[0] = source.mv[0];
    mvp[1] = source.mv[1];
  };
  // Directional predictions of 16x8 and 8x16 partitions.
  if (width == 4 && height == 2) {
    if (by == 0 && b.refIdx == refIdx) return use(b);
    if (by == 2 && a.refIdx == refIdx) return use(a);
  } else if (width == 2 && height == 4) {
    if (bx == 0 && a.refIdx == refIdx) return use(a);
    if (bx == 2 && c.refIdx == refIdx) return use(c);
  }
  MedianMv(a, b, c, refIdx, mvp);
}

void H264Dec_PredictPSkipMv(const Neighbours& n, MbMotion& own) {
  int16_t mv[2] = {0, 0};
  const MotionNeighbour a = NeighbourOf(n, own, 0, 0, 0, -1, 0, 4);
  const MotionNeighbour b = NeighbourOf(n, own, 0, 0, 0, 0, -1, 4);
  const bool zero = !a.available || !b.available ||
                    (a.refIdx == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                    (b.refIdx == 0 && b.mv[0] == 0 && b.mv[1] == 0);
  if (!zero) H264Dec_PredictMv(n, own, 0, 0, 0, 0, 4, 4, mv);
  for (int i = 0; i < 16; ++i) {
    own.mv[0][i][0] = mv[0];
    own.mv[0][i][1] = mv[1];
  }
  for (int q = 0; q < 4; ++q) own.refIdx[0][q] = 0;
}

}  // namespace zorik::h264
