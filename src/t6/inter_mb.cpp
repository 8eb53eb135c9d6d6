// Inter macroblocks of P slices: reference indices, predicted motion vectors with distance
// scaling, prediction, residual and the neighbour stores.
#include <cstdlib>
#include <cstring>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

enum Type { k16x16 = 2, k16x8 = 3, k8x16 = 4, k8x8 = 5, kSkip = 6 };
enum PredictMode { kMedian, kPreferLeft, kPreferAbove, kPreferAboveRight, kSkipped };
enum StoreMode { kStoreAll, kStoreRight, kStoreBelow, kStoreNone };

// Rounds p / 512 with halves away from zero, on wrapping 32-bit products.
int32_t Scale(int32_t v, int32_t offset, int32_t distance, int32_t scale) {
  // A factor of exactly one, as a single reference at a distance that divides 512 has: the
  // product is (v + offset) x 512, and the rounding gives v + offset back.
  if (distance * scale == 512) return v + offset;
  const uint32_t product = static_cast<uint32_t>(v + offset) * static_cast<uint32_t>(distance) *
                           static_cast<uint32_t>(scale);
  return static_cast<int32_t>(product + 256 - (v < 0 ? 1 : 0)) >> 9;
}

// The neighbour whose vector is the median one: C when dAB is the median distance, else A when
// dBC is, else B.
template <typename T>
int PickMedian(const T (&x)[3], const T (&y)[3]) {
  const auto distance = [&](int a, int b) {
    const T dx = x[a] - x[b], dy = y[a] - y[b];
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
  };
  const T ab = distance(0, 1), bc = distance(1, 2), ca = distance(2, 0);
  const T median = std::max(std::min(ab, bc), std::min(std::max(ab, bc), ca));
  return median == ab ? 2 : median == bc ? 0 : 1;
}

// The row offset that a vector on `ref` takes to be compared with others: in a field picture the
// same-parity references 0 and 2 lie two quarter rows from the opposite-parity ones.
int32_t FieldOffset(const T6DecContext& ctx, int ref) {
  const int32_t o = ctx.fieldPicture ? (ctx.bottomField ? -2 : 2) : 0;
  return ref == 0 || ref == 2 ? o : 0;
}

// The median when every neighbour's factor is one, or it has no reference and so the vector
// (0, 0), which scales to (0, 0): the vectors then move only by the field offsets, and their
// distances fit 32 bits.
void T6Dec_MedianUnscaled(const T6DecContext& ctx, T6MotionRecord& cur,
                          const T6MotionRecord* n[3]) {
  const int32_t oCur = FieldOffset(ctx, cur.ref);
  int32_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const T6MotionRecord& r = *n[i];
    const bool valid = r.ref >= 0;
    x[i] = valid ? r.mvx : 0;
    y[i] = valid ? r.mvy + FieldOffset(ctx, r.ref) - oCur : 0;
  }
  const int pick = PickMedian(x, y);
  cur.mvx = static_cast<int16_t>(x[pick]);
  cur.mvy = static_cast<int16_t>(y[pick]);
}

// The median of neighbour vectors scaled to the current reference's distance; the scaled
// distances can pass 32 bits.
void T6Dec_ScaleNeighbourMvs(const T6DecContext& ctx, T6MotionRecord& cur,
                             const T6MotionRecord* n[3]) {
  const int32_t d = cur.distance;
  const int32_t oCur = FieldOffset(ctx, cur.ref);
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const T6MotionRecord& r = *n[i];
    const int32_t m = r.ref >= 0 ? ctx.refScale[r.ref] : 512;
    x[i] = Scale(r.mvx, 0, d, m);
    y[i] = Scale(r.mvy, FieldOffset(ctx, r.ref), d, m);
    if (r.ref >= 0) y[i] -= oCur;
  }
  const int pick = PickMedian(x, y);
  cur.mvx = static_cast<int16_t>(x[pick]);
  cur.mvy = static_cast<int16_t>(y[pick]);
}

template <bool kArithmetic>
void T6Dec_PredictMv(T6DecContext& ctx, int b, int c, PredictMode mode, StoreMode store, int r) {
  T6MotionRecord* grid = ctx.motionGrid;
  T6MotionRecord& cur = grid[b];
  cur.ref = static_cast<int8_t>(r);
  cur.distance = static_cast<int16_t>(ctx.refDistance[r]);
  const T6MotionRecord& a = grid[b - 1];
  const T6MotionRecord& above = grid[b - 4];
  const T6MotionRecord& right = grid[c].ref == T6MotionRecord::kNone ? grid[b - 5] : grid[c];
  const bool validA = a.ref >= 0, validB = above.ref >= 0, validC = right.ref >= 0;
  if (mode == kSkipped && a.ref == T6MotionRecord::kNone && above.ref == T6MotionRecord::kNone) {
    cur.mvx = cur.mvy = 0;
  } else if (validA + validB + validC == 1) {
    const T6MotionRecord& only = validA ? a : validB ? above : right;
    cur.mvx = only.mvx, cur.mvy = only.mvy;
  } else if (mode == kPreferLeft && a.ref == r) {
    cur.mvx = a.mvx, cur.mvy = a.mvy;
  } else if (mode == kPreferAbove && above.ref == r) {
    cur.mvx = above.mvx, cur.mvy = above.mvy;
  } else if (mode == kPreferAboveRight && right.ref == r) {
    cur.mvx = right.mvx, cur.mvy = right.mvy;
  } else {
    const T6MotionRecord* neighbours[3] = {&a, &above, &right};
    const uint32_t unscaled = ctx.unscaledRefs[r];
    if (unscaled >> (a.ref & 7) & unscaled >> (above.ref & 7) & unscaled >> (right.ref & 7) & 1) {
      T6Dec_MedianUnscaled(ctx, cur, neighbours);
    } else {
      T6Dec_ScaleNeighbourMvs(ctx, cur, neighbours);
    }
  }
  if (mode != kSkipped) {
    int32_t dx, dy;
    if constexpr (kArithmetic) {
      const int k = b <= 6 ? b - 5 : b - 7;
      ReadMvdPair(ctx, k, dx, dy);
      T6AecMbInfo& info = CurrentAecInfo(ctx);
      info.mvdX[k] = dx, info.mvdY[k] = dy;
    } else {
      dx = T6Bits_ReadSe(ctx.bits);
      dy = T6Bits_ReadSe(ctx.bits);
    }
    cur.mvx = static_cast<int16_t>(cur.mvx + dx);
    cur.mvy = static_cast<int16_t>(cur.mvy + dy);
  }
  if (store == kStoreAll) grid[b + 1] = grid[b + 4] = grid[b + 5] = cur;
  if (store == kStoreRight) grid[b + 1] = cur;
  if (store == kStoreBelow) grid[b + 4] = cur;
}

template <bool kArithmetic>
bool ReadRefIdx(T6DecContext& ctx, int block, int& ref) {
  if (ctx.singleReference) {
    ref = 0;
  } else if constexpr (kArithmetic) {
    ref = T6Aec_ReadRefIdx(ctx, block);
  } else {
    ref = static_cast<int>(T6Bits_ReadBits(ctx.bits, ctx.refIdxBits));
  }
  return ref >= 0 && static_cast<uint32_t>(ref) < ctx.refCount;
}

template <bool kArithmetic>
bool T6Dec_ReadInterResidual(T6DecContext& ctx) {
  uint32_t cbp;
  if constexpr (kArithmetic) {
    cbp = static_cast<uint32_t>(T6Aec_ReadCbp(ctx));
    CurrentAecInfo(ctx).cbp = static_cast<int32_t>(cbp);
    if (cbp == 0) ctx.prevQpDelta = 0;
  } else {
    const uint32_t code = T6Bits_ReadUe(ctx.bits);
    if (ctx.chromaFormat == 1) {
      if (code >= 64) return false;
      cbp = T6CbpTable[code][1];
    } else {
      if (code >= 16) return false;
      cbp = T6CbpTable4[code][1];
    }
  }
  ctx.mbCbp = cbp;
  if (!ReadMbQp<kArithmetic>(ctx)) return false;
  const int s = ctx.lumaStride;
  bool ok = true;
  for (int q = 0; q < 4; ++q) {
    if (!(cbp >> q & 1)) continue;
    ok &= T6Dec_ReadCoeffs8x8<kArithmetic>(ctx, T6VlcInter, 0,
                                           ctx.mbLuma + 8 * (q & 1) + 8 * (q >> 1) * s);
    if constexpr (kArithmetic) CurrentAecInfo(ctx).subCbp[q] = 15;
  }
  if (ctx.chromaFormat != 0 && (cbp & 48)) {
    const bool chromaOk =
        (!(cbp & 16) || T6Dec_ReadChromaCoeffs<kArithmetic>(ctx, ctx.chromaResidual)) &&
        (!(cbp & 32) || T6Dec_ReadChromaCoeffs<kArithmetic>(ctx, ctx.chromaResidual + 64));
    if (!chromaOk) {
      std::memset(ctx.chromaResidual, 0, 128 * sizeof(int16_t));
      return false;
    }
    ctx.dsp.chromaAddResidual(ctx.chromaResidual, ctx.mbChroma, ctx.mbChroma, s, s);
  }
  return ok;
}

// Reads the reference index of each partition; the arithmetic coder keeps them per 8x8 block as
// context for the next macroblocks.
template <bool kArithmetic>
ZORIK_ALWAYS_INLINE bool ReadRefIndices(T6DecContext& ctx, int type, int (&refs)[4]) {
  static constexpr int kRefBlocks[7][4] = {{}, {}, {0}, {0, 2}, {0, 1}, {0, 1, 2, 3}, {}};
  static constexpr int kRefCount[7] = {0, 0, 1, 2, 2, 4, 0};
  for (int i = 0; i < kRefCount[type]; ++i) {
    if (!ReadRefIdx<kArithmetic>(ctx, kRefBlocks[type][i], refs[i])) return false;
    if constexpr (kArithmetic) {
      T6AecMbInfo& info = CurrentAecInfo(ctx);
      const int block = kRefBlocks[type][i];
      switch (type) {
        case k16x16:
          std::fill(info.refIdx, info.refIdx + 4, refs[i]);
          break;
        case k16x8:
          info.refIdx[block] = info.refIdx[block + 1] = refs[i];
          break;
        case k8x16:
          info.refIdx[block] = info.refIdx[block + 2] = refs[i];
          break;
        default:
          info.refIdx[block] = refs[i];
          break;
      }
    }
  }
  return true;
}

// Predicts and reads the vector of each partition, in the order of the partitions.
template <bool kArithmetic>
ZORIK_ALWAYS_INLINE void ReadMotionVectors(T6DecContext& ctx, int type, const int (&refs)[4]) {
  switch (type) {
    case k16x16:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 3, kMedian, kStoreAll, refs[0]);
      break;
    case k16x8:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 3, kPreferAbove, kStoreRight, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 9, 4, kPreferLeft, kStoreRight, refs[1]);
      break;
    case k8x16:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 2, kPreferLeft, kStoreBelow, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 6, 3, kPreferAboveRight, kStoreBelow, refs[1]);
      break;
    case k8x8:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 2, kMedian, kStoreNone, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 6, 3, kMedian, kStoreNone, refs[1]);
      T6Dec_PredictMv<kArithmetic>(ctx, 9, 6, kMedian, kStoreNone, refs[2]);
      T6Dec_PredictMv<kArithmetic>(ctx, 10, 5, kMedian, kStoreNone, refs[3]);
      break;
    default:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 3, kSkipped, kStoreAll, 0);
      break;
  }
}

// A reference of the other picture structure has another memory layout.
ZORIK_ALWAYS_INLINE bool ReferencesMatchStructure(const T6DecContext& ctx) {
  const T6Structure wanted = ctx.fieldPicture ? T6Structure::kField : T6Structure::kFrame;
  for (const int b : {5, 6, 9, 10}) {
    const T6Structure structure = ctx.refs[ctx.motionGrid[b].ref].structure;
    if (structure != wanted && structure != T6Structure::kUnknown) return false;
  }
  return true;
}

// An inter macroblock offers the DC mode to the intra prediction of its neighbours.
ZORIK_ALWAYS_INLINE void MarkIntraModesDc(T6DecContext& ctx) {
  int32_t* grid = ctx.intraModeGrid;
  for (int r = 1; r <= 4; ++r) grid[5 * r] = grid[5 * r + 3] = 2;
  std::fill(ctx.intraModeRows + 4 * ctx.mbX, ctx.intraModeRows + 4 * ctx.mbX + 4, int16_t{2});
  std::fill(ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX),
            ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX) + 4, int16_t{2});
}

}  // namespace

template <bool kArithmetic>
bool T6Dec_DecodeInterMb(T6DecContext& ctx, int type) {
  LoadMbNeighbours(ctx);
  int refs[4] = {0, 0, 0, 0};
  if (!ReadRefIndices<kArithmetic>(ctx, type, refs)) return false;
  if (type == kSkip && ctx.refCount == 0) return false;
  ReadMotionVectors<kArithmetic>(ctx, type, refs);
  if constexpr (kArithmetic) {
    // Each partition's vector difference goes to the 8x8 blocks it covers, as coder context.
    T6AecMbInfo& info = CurrentAecInfo(ctx);
    if (type == k16x16) {
      std::fill(info.mvdX + 1, info.mvdX + 4, info.mvdX[0]);
      std::fill(info.mvdY + 1, info.mvdY + 4, info.mvdY[0]);
    } else if (type == k16x8) {
      info.mvdX[1] = info.mvdX[0], info.mvdX[3] = info.mvdX[2];
      info.mvdY[1] = info.mvdY[0], info.mvdY[3] = info.mvdY[2];
    } else if (type == k8x16) {
      info.mvdX[2] = info.mvdX[0], info.mvdX[3] = info.mvdX[1];
      info.mvdY[2] = info.mvdY[0], info.mvdY[3] = info.mvdY[1];
    }
  }
  if (!ReferencesMatchStructure(ctx)) return false;
  T6Dec_InterPredMb(ctx, type);
  MarkIntraModesDc(ctx);

  bool ok = true;
  if (type == kSkip) {
    ctx.mbCbp = 0;
    ctx.mbQp = ctx.qpPrev;
    ctx.mbQpChroma = ChromaQp(ctx, ctx.qpPrev);
    if constexpr (kArithmetic) ctx.prevQpDelta = 0;
  } else {
    ok = T6Dec_ReadInterResidual<kArithmetic>(ctx);
  }
  for (int k = 0; k < 4; ++k) ctx.motionGrid[k < 2 ? 5 + k : 7 + k].coded = ctx.mbCbp >> k & 1;
  return FinishMb<kArithmetic>(ctx, type) && ok;
}

template bool T6Dec_DecodeInterMb<false>(T6DecContext&, int);
template bool T6Dec_DecodeInterMb<true>(T6DecContext&, int);

}  // namespace zorik::t6
