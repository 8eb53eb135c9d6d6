// Macroblock reconstruction: intra prediction (8.3), inter prediction (8.4.2) and the residual
// (8.5) into the current picture.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/arithmetic.h"
#include "common/h264_tables.h"
#include "h264/dsp/transform.h"
#include "h264/frame_threads.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

namespace {

constexpr int DecodingIndex(int x, int y) {
  return 4 * (2 * (y >> 1) + (x >> 1)) + 2 * (y & 1) + (x & 1);
}

struct Planes {
  uint8_t* luma;    // the macroblock's top-left sample
  uint8_t* chroma;  // its top-left Cb sample
  int stride;
};

Planes CurrentPlanes(const H264ThreadCtx& ctx, const Macroblock& mb) {
  const int stride = ctx.PictureStride();
  return {ctx.LumaOrigin(ctx.current, ctx.structure) + 16 * mb.y * stride + 16 * mb.x,
          ctx.ChromaOrigin(ctx.current, ctx.structure) + 8 * mb.y * stride + 16 * mb.x, stride};
}

// Four macroblocks to the right: the next cache line of a row, which the next four read or write.
constexpr int kAheadOfMacroblock = 64;

// Whether intra prediction may read the neighbouring macroblock.
bool IntraUsable(const H264ThreadCtx& ctx, const H264MbInfo* record) {
  return record && (!ctx.active.pps->constrainedIntraPred || IsIntraKind(record->kind));
}

struct IntraNeighbours {
  bool left, top, topRight, topLeft;
};

// Neighbour availability of the 4x4 block (bx, by) with `size` blocks to a side (6.4.11.4).
int BlockAvailability(const IntraNeighbours& mbs, int bx, int by, int size) {
  int available = 0;
  if (bx > 0 || mbs.left) available |= kLeft;
  if (by > 0 || mbs.top) available |= kTop;
  // The top-left neighbour lies in this macroblock, or in the top, left or top-left one.
  if (bx > 0 ? by > 0 || mbs.top : by > 0 ? mbs.left : mbs.topLeft) available |= kTopLeft;
  const int rightX = bx + size;
  if (by == 0) {
    if (rightX < 4 ? mbs.top : mbs.topRight) available |= kTopRight;
  } else if (rightX < 4 && DecodingIndex(rightX, by - 1) < DecodingIndex(bx, by)) {
    available |= kTopRight;
  }
  return available;
}

// The residual kernels scale the levels: with the flat rows of qP when no scaling matrix is in
// force, else with the LevelScale of list `list` (8.5.9).
void AddLuma4x4(const H264ThreadCtx& ctx, const Macroblock& mb, uint8_t* dst, int stride,
                int16_t* coefficients, bool quadrant, bool intra) {
  const H264ResidualKernels& r = ctx.dsp.residual;
  if (ctx.dequant.flat) {
    (quadrant ? r.idctAdd4x4Quad : r.idctAdd4x4)(dst, nullptr, coefficients,
                                                 H264FlatScale4x4[mb.qp].data(), stride);
  } else {
    (quadrant ? r.idctAdd4x4QuadScaled : r.idctAdd4x4Scaled)(
        dst, nullptr, coefficients, stride, ctx.dequant.scale4x4[intra ? 0 : 3][mb.qp % 6], mb.qp);
  }
}

void AddLuma8x8(const H264ThreadCtx& ctx, const Macroblock& mb, uint8_t* dst, int stride,
                int16_t* coefficients, bool intra) {
  const H264ResidualKernels& r = ctx.dsp.residual;
  if (ctx.dequant.flat) {
    r.idctAdd8x8(dst, coefficients, H264FlatScale8x8[mb.qp].data(), stride);
  } else {
    r.idctAdd8x8Scaled(dst, coefficients, stride, ctx.dequant.scale8x8[intra ? 0 : 1][mb.qp % 6],
                       mb.qp);
  }
}

void ReconstructChromaResidual(const H264ThreadCtx& ctx, Macroblock& mb, const Planes& planes,
                               bool intra) {
  if ((mb.cbp >> 4) == 0) return;
  const H264Pps& pps = *ctx.active.pps;
  const int qp[2] = {ChromaQp(mb.qp, pps.chromaQpOffset[0]),
                     ChromaQp(mb.qp, pps.chromaQpOffset[1])};
  const H264ResidualKernels& r = ctx.dsp.residual;
  if (ctx.dequant.flat) {
    r.chromaResidualAdd(planes.chroma, mb.chroma[0], H264FlatScale4x4[qp[0]].data(),
                        H264FlatScale4x4[qp[1]].data(), planes.stride);
  } else {
    const int list = intra ? 1 : 4;
    const int32_t* scales[2] = {ctx.dequant.scale4x4[list][qp[0] % 6],
                                ctx.dequant.scale4x4[list + 1][qp[1] % 6]};
    r.chromaResidualAddScaled(planes.chroma, mb.chroma[0], planes.stride, scales, qp);
  }
}

// Blocks without coefficients are left alone: their coefficients are zero already. A quadrant
// with three or four coded blocks goes to the kernel whole.
void ReconstructLumaResidual(const H264ThreadCtx& ctx, Macroblock& mb, const Planes& planes) {
  for (unsigned quadrants = mb.cbp & 15u; quadrants != 0; quadrants &= quadrants - 1) {
    const int q = std::countr_zero(quadrants);
    const int bx = 2 * (q & 1), by = 2 * (q >> 1);
    const uint8_t* counts = mb.totalCoeff + 4 * by + bx;
    const int coded = (counts[0] != 0) + (counts[1] != 0) + (counts[4] != 0) + (counts[5] != 0);
    if (coded == 0) continue;
    uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
    if (mb.transform8x8) {
      AddLuma8x8(ctx, mb, dst, planes.stride, mb.luma + 64 * q, false);
    } else if (coded >= 3) {
      AddLuma4x4(ctx, mb, dst, planes.stride, mb.luma + 16 * (4 * by + bx), true, false);
    } else {
      for (int k = 0; k < 4; ++k) {
        const int x = bx + (k & 1), y = by + (k >> 1);
        if (mb.totalCoeff[4 * y + x] == 0) continue;
        AddLuma4x4(ctx, mb, planes.luma + 4 * x + 4 * y * planes.stride, planes.stride,
                   mb.luma + 16 * (4 * y + x), false, false);
      }
    }
  }
}

// 8.5.10: the DC levels' transform and scaling, and every block of the macroblock.
void ReconstructIntra16x16Residual(const H264ThreadCtx& ctx, Macroblock& mb, const Planes& planes) {
  const H264ResidualKernels& r = ctx.dsp.residual;
  const int cbp = mb.cbp & 15;
  if (ctx.dequant.flat) {
    r.intra16x16ResidualAdd(planes.luma, mb.lumaDc, mb.luma, H264FlatScale4x4[mb.qp].data(),
                            planes.stride, cbp);
  } else {
    r.intra16x16ResidualAddScaled(planes.luma, mb.lumaDc, mb.luma, mb.qp,
                                  ctx.dequant.scale4x4[0][mb.qp % 6], planes.stride, cbp);
  }
  std::fill(std::begin(mb.lumaDc), std::end(mb.lumaDc), 0);
}

// The row above is filtered as soon as it is complete, but intra prediction (8.3.1.2) wants its
// samples before the filter: while the macroblock is predicted, the kept unfiltered samples stand
// in for the filtered ones above it (above-left to the end of above-right, inside the picture),
// which come back afterwards. Cheaper than a second copy of every line that intra reads.
class UnfilteredAbove {
 public:
  UnfilteredAbove(const H264ThreadCtx& ctx, const Macroblock& mb, const Planes& planes)
      : active_(mb.y > 0 && ctx.deblockedRows == mb.y) {
    if (!active_) return;
    const int x = 16 * static_cast<int>(mb.x), width = static_cast<int>(ctx.width);
    luma_ = Span{planes.luma - planes.stride, std::max(x - 1, 0) - x, std::min(x + 24, width) - x};
    chroma_ =
        Span{planes.chroma - planes.stride, std::max(x - 2, 0) - x, std::min(x + 16, width) - x};
    luma_.Swap(ctx.unfilteredLuma + x, filteredLuma_);
    chroma_.Swap(ctx.unfilteredChroma + x, filteredChroma_);
  }
  ~UnfilteredAbove() {
    if (!active_) return;
    luma_.Restore(filteredLuma_);
    chroma_.Restore(filteredChroma_);
  }
  UnfilteredAbove(const UnfilteredAbove&) = delete;
  UnfilteredAbove& operator=(const UnfilteredAbove&) = delete;

 private:
  // Bytes [begin, end) around the macroblock's column in the line above it.
  struct Span {
    uint8_t* line = nullptr;
    int begin = 0, end = 0;

    void Swap(const uint8_t* unfiltered, uint8_t* keep) const {
      std::memcpy(keep, line + begin, end - begin);
      std::memcpy(line + begin, unfiltered + begin, end - begin);
    }
    void Restore(const uint8_t* kept) const { std::memcpy(line + begin, kept, end - begin); }
  };

  bool active_;
  Span luma_, chroma_;
  uint8_t filteredLuma_[25];
  uint8_t filteredChroma_[18];
};

void ReconstructIntra(const H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                      const Planes& planes) {
  const UnfilteredAbove above(ctx, mb, planes);
  const IntraNeighbours usable{IntraUsable(ctx, n.left), IntraUsable(ctx, n.top),
                               IntraUsable(ctx, n.topRight), IntraUsable(ctx, n.topLeft)};
  const H264DspTable& dsp = ctx.dsp;
  if (mb.kind == kMbI4x4) {
    for (int index = 0; index < 16; ++index) {
      const int q = index >> 2, k = index & 3;
      const int bx = 2 * (q & 1) + (k & 1), by = 2 * (q >> 1) + (k >> 1);
      uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
      dsp.intra.pred4x4[mb.intraModes[4 * by + bx]](dst, planes.stride,
                                                    BlockAvailability(usable, bx, by, 1));
      if (mb.totalCoeff[4 * by + bx] != 0)
        AddLuma4x4(ctx, mb, dst, planes.stride, mb.luma + 16 * (4 * by + bx), false, true);
    }
  } else if (mb.kind == kMbI8x8) {
    for (int q = 0; q < 4; ++q) {
      const int bx = 2 * (q & 1), by = 2 * (q >> 1);
      uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
      dsp.intra.pred8x8[mb.intraModes[4 * by + bx]](dst, planes.stride,
                                                    BlockAvailability(usable, bx, by, 2));
      if (mb.cbp >> q & 1) AddLuma8x8(ctx, mb, dst, planes.stride, mb.luma + 64 * q, true);
    }
  } else {
    int available =
        (usable.left ? kLeft : 0) | (usable.top ? kTop : 0) | (usable.topLeft ? kTopLeft : 0);
    dsp.intra.pred16x16[mb.intra16x16Mode](planes.luma, planes.stride, available);
    ReconstructIntra16x16Residual(ctx, mb, planes);
  }
  const int available =
      (usable.left ? kLeft : 0) | (usable.top ? kTop : 0) | (usable.topLeft ? kTopLeft : 0);
  dsp.intra.chroma[mb.chromaMode](planes.chroma, planes.stride, available);
  ReconstructChromaResidual(ctx, mb, planes, true);
}

void ReconstructPcm(const Macroblock& mb, const Planes& planes) {
  for (int y = 0; y < 16; ++y) std::memcpy(planes.luma + y * planes.stride, mb.pcm + 16 * y, 16);
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x)
        planes.chroma[y * planes.stride + 2 * x + c] = mb.pcm[256 + 64 * c + 8 * y + x];
    }
  }
}

// The reference of an index, or the list's first real reference when the entry is missing or
// a frame of a frame_num gap.
const H264RefListEntry* ReferenceOf(H264ThreadCtx& ctx, int list, int refIdx) {
  const H264RefListEntry* entry = &ctx.lists[list][refIdx & 31];
  if (entry->Real()) return entry;
  ctx.damaged = true;
  for (const H264RefListEntry& candidate : ctx.lists[list]) {
    if (candidate.Real()) return &candidate;
  }
  return nullptr;
}

// Where one list predicts a block of kShape at 4x4 block (bx, by) from: the reference samples at
// the block's own position and the clamped vectors, once the reference has decoded those rows.
struct ReferenceBlock {
  const uint8_t* luma;
  const uint8_t* chroma;
  int16_t mv[2];
  int16_t chromaMv[2];
};

template <Shape kShape>
ZORIK_ALWAYS_INLINE bool LocateReference(H264ThreadCtx& ctx, const Macroblock& mb,
                                         const MbMotion& motion, int list, int bx, int by,
                                         ReferenceBlock& block) {
  constexpr int kWidth = kShapeWidth[static_cast<int>(kShape)];
  constexpr int kHeight = kShapeHeight[static_cast<int>(kShape)];
  const int quadrant = 2 * (by >> 1) + (bx >> 1);
  const H264RefListEntry* ref = ReferenceOf(ctx, list, motion.refIdx[list][quadrant]);
  if (!ref) return false;
  const int stride = ctx.PictureStride();
  const int px = 16 * static_cast<int>(mb.x) + 4 * bx, py = 16 * static_cast<int>(mb.y) + 4 * by;
  const int picWidth = static_cast<int>(ctx.width);
  const int picHeight = static_cast<int>(16 * ctx.MbRows());
  const int16_t* raw = motion.mv[list][4 * by + bx];
  // Vectors beyond the borders read only replicated samples; clamped, they read the same.
  block.mv[0] =
      static_cast<int16_t>(Clip3(4 * (-29 - px), 4 * (picWidth + 29 - kWidth - px), raw[0]));
  block.mv[1] =
      static_cast<int16_t>(Clip3(4 * (-17 - py), 4 * (picHeight + 17 - kHeight - py), raw[1]));
  // Between fields of opposite parity the chroma rows lie a quarter sample apart (8.4.1.4).
  block.chromaMv[0] = block.mv[0];
  block.chromaMv[1] =
      Saturate16(block.mv[1] + (ctx.Field() ? 2 * (ctx.structure - ref->structure) : 0));
  if (ctx.link) {
    // The last luma line that the 6-tap filter reads, 3 below the block's, and the last chroma
    // line, 1 below; a line counter covers the side borders of its lines, the bottom border
    // only once the picture is whole, and the top border from line 0 on.
    const int lumaLine = py + kHeight + 2 + (block.mv[1] >> 2);
    const int chromaLine = py / 2 + kHeight / 2 + (block.chromaMv[1] >> 3);
    const int lines = std::max({lumaLine + 1, LumaLinesCovering(chromaLine + 1), 1});
    H264Dec_WaitRowProgress(ctx, *ref, static_cast<uint32_t>(lines));
  }
  block.luma = ctx.LumaOrigin(ref->store, ref->structure) + py * stride + px;
  block.chroma = ctx.ChromaOrigin(ref->store, ref->structure) + py / 2 * stride + px;
  // The next macroblocks mostly predict from the pictures that this one uses, to the right of it:
  // the first block of each list hints four luma rows and two chroma rows of each a macroblock,
  // so that four macroblocks hint the area.
  if (bx == 0 && by == 0) {
    const int rows = 4 * static_cast<int>(mb.x & 3);
    ctx.dsp.prefetchLuma(block.luma + rows * stride + kAheadOfMacroblock, stride);
    ctx.dsp.prefetchChroma(block.chroma + rows / 2 * stride + kAheadOfMacroblock, stride);
  }
  // The reference's chroma rows are mostly not in cache: hinted now, they come while the luma
  // kernel runs. The block reads kHeight / 2 + 1 of them, hinted four and then two at a time.
  const uint8_t* chromaRows =
      block.chroma + 2 * (block.chromaMv[0] >> 3) + (block.chromaMv[1] >> 3) * stride;
  constexpr int kChromaRows = kHeight / 2 + 1;
  int row = 0;
  for (; row + 4 <= kChromaRows; row += 4) ctx.dsp.prefetchLuma(chromaRows + row * stride, stride);
  for (; row < kChromaRows - 1; row += 2) ctx.dsp.prefetchChroma(chromaRows + row * stride, stride);
  ctx.dsp.prefetchChroma(chromaRows + (kChromaRows - 2) * stride, stride);
  return true;
}

// No picture to predict from: flat grey.
void PredictGrey(uint8_t* luma, uint8_t* chroma, int stride, int width, int height) {
  for (int y = 0; y < height; ++y) std::memset(luma + y * stride, 128, width);
  for (int y = 0; y < height / 2; ++y) std::memset(chroma + y * stride, 128, width);
}

// Weighted prediction (8.4.2.3): each list predicts into a temporary at row stride 16, and the
// weighting writes the block.
template <Shape kShape>
void PredictWeighted(H264ThreadCtx& ctx, const Macroblock& mb, const MbMotion& motion, int bx,
                     int by, uint8_t* luma, uint8_t* chroma, int stride) {
  constexpr int s = static_cast<int>(kShape);
  const int quadrant = 2 * (by >> 1) + (bx >> 1);
  const int refIdx[2] = {motion.refIdx[0][quadrant], motion.refIdx[1][quadrant]};
  alignas(16) uint8_t lumaTemp[2][16 * 16];
  alignas(16) uint8_t chromaTemp[2][16 * 8];
  for (int list = 0; list < 2; ++list) {
    if (refIdx[list] < 0) continue;
    ReferenceBlock block;
    if (!LocateReference<kShape>(ctx, mb, motion, list, bx, by, block)) {
      PredictGrey(lumaTemp[list], chromaTemp[list], 16, kShapeWidth[s], kShapeHeight[s]);
      continue;
    }
    ctx.dsp.putLuma[s](block.luma, lumaTemp[list], stride, 16, block.mv);
    ctx.dsp.putChroma[s](block.chroma, chromaTemp[list], stride, 16, block.chromaMv);
  }
  const SliceWeights& w = ctx.weights;
  if (refIdx[0] >= 0 && refIdx[1] >= 0) {
    const int i = refIdx[0] & 31, j = refIdx[1] & 31;
    const int* w0 = w.pair[i][j][0];
    const int* w1 = w.pair[i][j][1];
    const int lumaOffset = (w.offset[0][i][0] + w.offset[1][j][0] + 1) >> 1;
    const int chromaOffset[2] = {(w.offset[0][i][1] + w.offset[1][j][1] + 1) >> 1,
                                 (w.offset[0][i][2] + w.offset[1][j][2] + 1) >> 1};
    ctx.dsp.biWeightLuma[s](luma, lumaTemp[0], lumaTemp[1], stride, w0[0], w1[0], lumaOffset,
                            w.lumaLog2Denom + 1);
    const int chromaW0[2] = {w0[1], w0[2]}, chromaW1[2] = {w1[1], w1[2]};
    ctx.dsp.biWeightChroma[s](chroma, chromaTemp[0], chromaTemp[1], stride, chromaW0, chromaW1,
                              chromaOffset, w.chromaLog2Denom + 1);
    return;
  }
  const int list = refIdx[0] >= 0 ? 0 : 1;
  const int i = refIdx[list] & 31;
  ctx.dsp.weightLuma[s](luma, lumaTemp[list], stride, w.weight[list][i][0], w.offset[list][i][0],
                        w.lumaLog2Denom);
  ctx.dsp.weightChroma[s](chroma, chromaTemp[list], stride, &w.weight[list][i][1],
                          &w.offset[list][i][1], w.chromaLog2Denom);
}

// The prediction of the block of kShape at 4x4 block (bx, by): list 0 put, list 1 put or
// averaged into it (8.4.2.3.1), or, in the weighted set, weighted unless its weights are the
// defaults, which give the same samples.
template <Shape kShape, bool kWeighted>
ZORIK_ALWAYS_INLINE void PredictBlock(H264ThreadCtx& ctx, const Macroblock& mb,
                                      const Planes& planes, const MbMotion& motion, int bx,
                                      int by) {
  constexpr int s = static_cast<int>(kShape);
  const int stride = planes.stride;
  uint8_t* luma = planes.luma + 4 * bx + 4 * by * stride;
  uint8_t* chroma = planes.chroma + 4 * bx + 2 * by * stride;
  const int quadrant = 2 * (by >> 1) + (bx >> 1);
  if constexpr (kWeighted) {
    if (!ctx.weights.Plain(motion.refIdx[0][quadrant], motion.refIdx[1][quadrant]))
      return PredictWeighted<kShape>(ctx, mb, motion, bx, by, luma, chroma, stride);
  }
  bool put = true;
  for (int list = 0; list < 2; ++list) {
    if (motion.refIdx[list][quadrant] < 0) continue;
    ReferenceBlock block;
    if (!LocateReference<kShape>(ctx, mb, motion, list, bx, by, block)) {
      PredictGrey(luma, chroma, stride, kShapeWidth[s], kShapeHeight[s]);
    } else {
      (put ? ctx.dsp.putLuma[s] : ctx.dsp.averageLuma[s])(block.luma, luma, stride, stride,
                                                          block.mv);
      (put ? ctx.dsp.putChroma[s] : ctx.dsp.averageChroma[s])(block.chroma, chroma, stride, stride,
                                                              block.chromaMv);
    }
    put = false;
  }
}

// Whether the 4x4 blocks a and b, of quadrants qa and qb, predict alike: the same references and,
// for each list used, the same vector.
bool SameMotion(const MbMotion& motion, int a, int qa, int b, int qb) {
  for (int list = 0; list < 2; ++list) {
    const int refIdx = motion.refIdx[list][qa];
    if (refIdx != motion.refIdx[list][qb]) return false;
    if (refIdx >= 0 && std::memcmp(motion.mv[list][a], motion.mv[list][b], 4) != 0) return false;
  }
  return true;
}

constexpr int QuadrantCorner(int q) { return 8 * (q >> 1) + 2 * (q & 1); }

// Whether quadrant q moves as one 8x8 block.
bool WholeQuadrant(const Macroblock& mb, const MbMotion& motion, int q) {
  if (!mb.sub4x4[q]) return true;
  const int corner = QuadrantCorner(q);
  return SameMotion(motion, corner, q, corner + 1, q) &&
         SameMotion(motion, corner, q, corner + 4, q) &&
         SameMotion(motion, corner, q, corner + 5, q);
}

bool SameQuadrants(const MbMotion& motion, int qa, int qb) {
  return SameMotion(motion, QuadrantCorner(qa), qa, QuadrantCorner(qb), qb);
}

// Blocks that move alike are predicted together, as direct prediction often leaves them: the
// samples are the same, since a clamped vector reads what unlimited edge replication would give.
// Without kSub every quadrant is one 8x8 partition.
template <bool kWeighted, bool kSub>
void PredictQuadrants(H264ThreadCtx& ctx, const Macroblock& mb, const Planes& planes,
                      const MbMotion& motion) {
  bool whole[4];
  for (int q = 0; q < 4; ++q) whole[q] = !kSub || WholeQuadrant(mb, motion, q);
  const bool top = whole[0] && whole[1] && SameQuadrants(motion, 0, 1);
  const bool bottom = whole[2] && whole[3] && SameQuadrants(motion, 2, 3);
  if (top && bottom && SameQuadrants(motion, 0, 2)) {
    return PredictBlock<Shape::k16x16, kWeighted>(ctx, mb, planes, motion, 0, 0);
  }
  for (int half = 0; half < 2; ++half) {
    if (half == 0 ? top : bottom) {
      PredictBlock<Shape::k16x8, kWeighted>(ctx, mb, planes, motion, 0, 2 * half);
      continue;
    }
    for (int q = 2 * half; q < 2 * half + 2; ++q) {
      const int bx = 2 * (q & 1), by = 2 * (q >> 1);
      if (whole[q]) {
        PredictBlock<Shape::k8x8, kWeighted>(ctx, mb, planes, motion, bx, by);
      } else {
        for (int k = 0; k < 4; ++k) {
          PredictBlock<Shape::k4x4, kWeighted>(ctx, mb, planes, motion, bx + (k & 1),
                                               by + (k >> 1));
        }
      }
    }
  }
}

// The inter prediction of a partition class, partition after partition, list 0 before list 1.
template <InterClass kClass, bool kWeighted>
void PredictInter(H264ThreadCtx& ctx, const Macroblock& mb, const MbMotion& motion, uint8_t* luma,
                  uint8_t* chroma) {
  const Planes planes{luma, chroma, ctx.PictureStride()};
  if constexpr (kClass == kInter16x16) {
    PredictBlock<Shape::k16x16, kWeighted>(ctx, mb, planes, motion, 0, 0);
  } else if constexpr (kClass == kInter16x8) {
    PredictBlock<Shape::k16x8, kWeighted>(ctx, mb, planes, motion, 0, 0);
    PredictBlock<Shape::k16x8, kWeighted>(ctx, mb, planes, motion, 0, 2);
  } else if constexpr (kClass == kInter8x16) {
    PredictBlock<Shape::k8x16, kWeighted>(ctx, mb, planes, motion, 0, 0);
    PredictBlock<Shape::k8x16, kWeighted>(ctx, mb, planes, motion, 2, 0);
  } else {
    PredictQuadrants<kWeighted, kClass == kInterSub8x8>(ctx, mb, planes, motion);
  }
}

constexpr InterPrediction H264Dec_InterPred16x16 = PredictInter<kInter16x16, false>;
constexpr InterPrediction H264Dec_InterPred16x8 = PredictInter<kInter16x8, false>;
constexpr InterPrediction H264Dec_InterPred8x16 = PredictInter<kInter8x16, false>;
constexpr InterPrediction H264Dec_InterPred8x8 = PredictInter<kInter8x8, false>;
constexpr InterPrediction H264Dec_InterPredSub8x8 = PredictInter<kInterSub8x8, false>;
constexpr InterPrediction H264Dec_InterPredWeighted16x16 = PredictInter<kInter16x16, true>;
constexpr InterPrediction H264Dec_InterPredWeighted16x8 = PredictInter<kInter16x8, true>;
constexpr InterPrediction H264Dec_InterPredWeighted8x16 = PredictInter<kInter8x16, true>;
constexpr InterPrediction H264Dec_InterPredWeighted8x8 = PredictInter<kInter8x8, true>;
constexpr InterPrediction H264Dec_InterPredWeightedSub8x8 = PredictInter<kInterSub8x8, true>;

// The picture's rows that a macroblock writes are mostly not in cache: every fourth macroblock
// hints the next cache line of each, which the next four macroblocks write.
void PrefetchOwnRows(const H264ThreadCtx& ctx, const Macroblock& mb, const Planes& planes) {
  if (mb.x % 4 != 0 || mb.x + 4 >= ctx.widthInMbs) return;
  for (int r = 0; r < 16; r += 4)
    ctx.dsp.prefetchLuma(planes.luma + kAheadOfMacroblock + r * planes.stride, planes.stride);
  for (int r = 0; r < 8; r += 4)
    ctx.dsp.prefetchLuma(planes.chroma + kAheadOfMacroblock + r * planes.stride, planes.stride);
}

InterClass ClassOf(const Macroblock& mb) {
  if (mb.partition != Partition::k8x8) return static_cast<InterClass>(mb.partition);
  const bool sub = mb.sub4x4[0] || mb.sub4x4[1] || mb.sub4x4[2] || mb.sub4x4[3];
  return sub ? kInterSub8x8 : kInter8x8;
}

void ReconstructInter(H264ThreadCtx& ctx, Macroblock& mb, const Planes& planes,
                      const MbMotion& motion) {
  ctx.interPrediction[ClassOf(mb)](ctx, mb, motion, planes.luma, planes.chroma);
  ReconstructLumaResidual(ctx, mb, planes);
  ReconstructChromaResidual(ctx, mb, planes, false);
}

}  // namespace

int ChromaQp(int qp, int offset) { return kH264ChromaQp[Clip3(0, 51, qp + offset)]; }

void H264Dec_SetInterPredTable(H264ThreadCtx& ctx) {
  static constexpr InterPrediction kPlain[kInterClasses] = {
      H264Dec_InterPred16x16, H264Dec_InterPred16x8, H264Dec_InterPred8x16, H264Dec_InterPred8x8,
      H264Dec_InterPredSub8x8};
  static constexpr InterPrediction kWeighted[kInterClasses] = {
      H264Dec_InterPredWeighted16x16, H264Dec_InterPredWeighted16x8, H264Dec_InterPredWeighted8x16,
      H264Dec_InterPredWeighted8x8, H264Dec_InterPredWeightedSub8x8};
  const InterPrediction* set = ctx.weights.mode == WeightMode::kDefault ? kPlain : kWeighted;
  std::copy(set, set + kInterClasses, ctx.interPrediction);
}

void H264Dec_ReconstructMacroblock(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                                   const MbMotion& motion) {
  const Planes planes = CurrentPlanes(ctx, mb);
  PrefetchOwnRows(ctx, mb, planes);
  if (mb.kind == kMbPcm) {
    ReconstructPcm(mb, planes);
  } else if (IsIntraKind(mb.kind)) {
    ReconstructIntra(ctx, mb, n, planes);
  } else {
    ReconstructInter(ctx, mb, planes, motion);
  }
}

}  // namespace zorik::h264
