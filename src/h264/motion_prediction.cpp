// Motion vector prediction, H.264 8.4.1.3, and the neighbours it reads (6.4.11.7).
#include "h264/macroblock.h"

namespace zorik::h264 {

// Fills `abc` with the neighbours A (left), B (above) and C (above right) of the macroblock taken
// as one partition, four 4x4 blocks wide.
void WholeMbNeighbours(const Neighbours& n, const MbMotion& own, int list,
                       MotionNeighbour (&abc)[3]) {
  abc[0] = NeighbourOf(n, own, list, 0, 0, -1, 0, 4);
  abc[1] = NeighbourOf(n, own, list, 0, 0, 0, -1, 4);
  abc[2] = NeighbourOf(n, own, list, 0, 0, 4, -1, 4);
  // Where C is not available, D at (-1, -1) takes its slot, so the fallback has to come after C's
  // lookup.
  if (!abc[2].available) abc[2] = NeighbourOf(n, own, list, 0, 0, -1, -1, 4);
}

// Turns run-time sizes, counted in 4x4 blocks, into template arguments: an 8x4 partition comes as
// width 2, height 1 and ends in PredictPartitionMv<2, 1>.
void H264Dec_PredictMv(const Neighbours& n, const MbMotion& own, int list, int refIdx, int bx,
                       int by, int width, int height, int16_t (&mvp)[2]) {
  if (width == 4) {
    if (height == 4) return PredictPartitionMv<4, 4>(n, own, list, refIdx, bx, by, mvp);
    if (height == 2) return PredictPartitionMv<4, 2>(n, own, list, refIdx, bx, by, mvp);
  } else if (width == 2) {
    if (height == 4) return PredictPartitionMv<2, 4>(n, own, list, refIdx, bx, by, mvp);
    if (height == 2) return PredictPartitionMv<2, 2>(n, own, list, refIdx, bx, by, mvp);
    return PredictPartitionMv<2, 1>(n, own, list, refIdx, bx, by, mvp);
  }
  if (height == 2) return PredictPartitionMv<1, 2>(n, own, list, refIdx, bx, by, mvp);
  PredictPartitionMv<1, 1>(n, own, list, refIdx, bx, by, mvp);
}

void H264Dec_PredictPSkipMv(const Neighbours& n, MbMotion& own) {
  int16_t mv[2] = {0, 0};
  const MotionNeighbour a = NeighbourOf(n, own, 0, 0, 0, -1, 0, 4);
  const MotionNeighbour b = NeighbourOf(n, own, 0, 0, 0, 0, -1, 4);
  // A missing A or B, or one with index 0 and vector (0, 0), forces the zero vector; a still
  // neighbour with index 1 does not.
  const bool zero = !a.available || !b.available ||
                    (a.refIdx == 0 && a.mv[0] == 0 && a.mv[1] == 0) ||
                    (b.refIdx == 0 && b.mv[0] == 0 && b.mv[1] == 0);
  if (!zero) PredictPartitionMv<4, 4>(n, own, 0, 0, 0, 0, mv);
  for (int i = 0; i < 16; ++i) {
    own.mv[0][i][0] = mv[0];
    own.mv[0][i][1] = mv[1];
  }
  // Only list 0 is written; list 1 keeps the -1 indices of ClearMotion.
  for (int q = 0; q < 4; ++q) own.refIdx[0][q] = 0;
}

}  // namespace zorik::h264
