// B direct prediction, H.264 8.4.1.2: spatial (8.4.1.2.2) and temporal (8.4.1.2.3), with the
// co-located picture of 8.4.1.2.1.
#include <algorithm>
#include <cstdlib>

#include "common/arithmetic.h"
#include "h264/frame_threads.h"
#include "h264/macroblock.h"
#include "h264/mb_types.h"

namespace zorik::h264 {

namespace {

int MinPositive(int x, int y) { return x >= 0 && y >= 0 ? std::min(x, y) : std::max(x, y); }

// The co-located 4x4 block of `block`: with direct_8x8_inference_flag, the corner of its quadrant.
constexpr int ColocatedBlock(int block, bool inference) {
  if (!inference) return block;
  const int q = ((block >> 3) << 1) | ((block & 3) >> 1);
  constexpr int kCorner[4] = {0, 3, 12, 15};
  return kCorner[q];
}

struct Colocated {
  bool intra;
  int refIdx;      // in the co-located picture's list, or -1
  uint16_t refId;  // the picture it refers to
  int16_t mv[2];
};

Colocated ColocatedMotion(const MbMotion* col, int block) {
  if (!col || col->intra) return {true, -1, kNoPicture, {0, 0}};
  const int q = ((block >> 3) << 1) | ((block & 3) >> 1);
  const int list = col->refIdx[0][q] >= 0 ? 0 : 1;
  return {false,
          col->refIdx[list][q],
          col->refId[list][q],
          {col->mv[list][block][0], col->mv[list][block][1]}};
}

}  // namespace

namespace {

// Spatial direct (8.4.1.2.2): the references and vectors that the neighbours predict for the
// whole macroblock, each vector zero where the co-located block is still.
template <bool kInference>
void PredictSpatial(const Neighbours& n, const H264RefListEntry& colPicture, const MbMotion* col,
                    MbMotion& motion, unsigned quadrants) {
  int refIdx[2];
  MotionNeighbour abc[2][3];
  for (int list = 0; list < 2; ++list) {
    WholeMbNeighbours(n, motion, list, abc[list]);
    refIdx[list] =
        MinPositive(abc[list][0].refIdx, MinPositive(abc[list][1].refIdx, abc[list][2].refIdx));
  }
  // The prediction of a 16x16 partition, from the neighbours already found; zero for a list
  // that is not used, and for both when neither is.
  int16_t mvp[2][2] = {};
  if (refIdx[0] < 0 && refIdx[1] < 0) {
    refIdx[0] = refIdx[1] = 0;
  } else {
    for (int list = 0; list < 2; ++list) {
      if (refIdx[list] >= 0)
        MedianMv(abc[list][0], abc[list][1], abc[list][2], refIdx[list], mvp[list]);
    }
  }
  constexpr int16_t kZero[2] = {0, 0};
  // With inference the quadrant's corner block speaks for all four of its blocks.
  constexpr int kSize = kInference ? 2 : 1;
  for (int q = 0; q < 4; ++q) {
    if (!(quadrants >> q & 1)) continue;
    for (int list = 0; list < 2; ++list) motion.refIdx[list][q] = static_cast<int8_t>(refIdx[list]);
    const int first = 8 * (q >> 1) + 2 * (q & 1);
    for (int k = 0; k < (kInference ? 1 : 4); ++k) {
      const int block = first + 4 * (k >> 1) + (k & 1);
      const Colocated c = ColocatedMotion(col, ColocatedBlock(block, kInference));
      const bool colZero = !colPicture.longTerm && c.refIdx == 0 && c.mv[0] >= -1 && c.mv[0] <= 1 &&
                           c.mv[1] >= -1 && c.mv[1] <= 1;
      for (int list = 0; list < 2; ++list) {
        const bool still = refIdx[list] == 0 && colZero;
        FillBlocks<sizeof(kZero)>(motion.mv[list], block & 3, block >> 2, kSize, kSize,
                                  still ? kZero : mvp[list]);
      }
    }
  }
}

// Temporal direct (8.4.1.2.3): the co-located vector scaled by the distances of the pictures.
template <bool kInference>
void PredictTemporal(const H264ThreadCtx& ctx, const H264RefListEntry& colPicture,
                     const MbMotion* col, MbMotion& motion, unsigned quadrants) {
  constexpr int kSize = kInference ? 2 : 1;
  for (int q = 0; q < 4; ++q) {
    if (!(quadrants >> q & 1)) continue;
    const int first = 8 * (q >> 1) + 2 * (q & 1);
    for (int k = 0; k < (kInference ? 1 : 4); ++k) {
      const int block = first + 4 * (k >> 1) + (k & 1);
      const Colocated c = ColocatedMotion(col, ColocatedBlock(block, kInference));
      int refIdx0 = 0;
      if (!c.intra) {
        for (uint32_t i = 0; i < ctx.header.numRefIdxActive[0]; ++i) {
          if (ctx.lists[0][i].Id() == c.refId) {
            refIdx0 = static_cast<int>(i);
            break;
          }
        }
      }
      motion.refIdx[0][q] = static_cast<int8_t>(refIdx0);
      motion.refIdx[1][q] = 0;
      const H264RefListEntry& pic0 = ctx.lists[0][refIdx0];
      const int td = PocDistance(colPicture.poc, pic0.poc);
      int16_t mv0[2] = {c.mv[0], c.mv[1]};
      int16_t mv1[2] = {0, 0};
      if (td != 0 && !pic0.longTerm) {
        const int32_t poc = ctx.Poc();
        const int tb = PocDistance(poc, pic0.poc);
        const int tx = (16384 + std::abs(td / 2)) / td;
        const int scale = Clip3(-1024, 1023, (tb * tx + 32) >> 6);
        for (int i = 0; i < 2; ++i) {
          mv0[i] = static_cast<int16_t>((scale * c.mv[i] + 128) >> 8);
          mv1[i] = static_cast<int16_t>(mv0[i] - c.mv[i]);
        }
      }
      FillBlocks<sizeof(mv0)>(motion.mv[0], block & 3, block >> 2, kSize, kSize, mv0);
      FillBlocks<sizeof(mv1)>(motion.mv[1], block & 3, block >> 2, kSize, kSize, mv1);
    }
  }
}

}  // namespace

void PredictDirect(H264ThreadCtx& ctx, const Macroblock& mb, const Neighbours& n, MbMotion& motion,
                   unsigned quadrants) {
  const bool inference = ctx.active.sps->direct8x8Inference;
  const H264RefListEntry& colPicture = ctx.lists[1][0];
  const MbMotion* col = nullptr;
  if (colPicture.Real()) {
    if (ctx.link) H264Dec_WaitRowProgress(ctx, colPicture, FinalLines(mb.y + 1));
    col = &ctx.Motion(colPicture.store, colPicture.structure)[mb.address];
    // Direct macroblocks come in runs, and their co-located records are mostly not in cache.
    if (col + 1 < ctx.stores[colPicture.store].motion + ctx.widthInMbs * ctx.heightInMbs)
      PrefetchRecord(col + 1);
  } else {
    ctx.damaged = true;
  }
  if (ctx.header.directSpatial) {
    if (inference) {
      PredictSpatial<true>(n, colPicture, col, motion, quadrants);
    } else {
      PredictSpatial<false>(n, colPicture, col, motion, quadrants);
    }
  } else if (inference) {
    PredictTemporal<true>(ctx, colPicture, col, motion, quadrants);
  } else {
    PredictTemporal<false>(ctx, colPicture, col, motion, quadrants);
  }
}

}  // namespace zorik::h264
