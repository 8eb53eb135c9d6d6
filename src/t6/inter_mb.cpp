// Inter macroblocks of P slices: reference indices, predicted motion vectors with distance
// scaling, prediction, residual and the neighbour stores.
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/simd.h"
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

// The neighbour whose vector is the median one, from the distances between the vectors of A, B
// and C: C when dAB is the median distance, else A when dBC is, else B.
template <typename T>
ZORIK_ALWAYS_INLINE int MedianOf(T ab, T bc, T ca) {
  const T median = std::max(std::min(ab, bc), std::min(std::max(ab, bc), ca));
  return median == ab ? 2 : median == bc ? 0 : 1;
}

// The median of three distances, which lie below 2^17, without branches: which one it is follows
// the picture, and a branch on it mispredicts.
ZORIK_ALWAYS_INLINE int32_t MedianDistance(int32_t ab, int32_t bc, int32_t ca) {
  const auto min = [](int32_t p, int32_t q) { return q + ((p - q) & ((p - q) >> 31)); };
  const auto max = [](int32_t p, int32_t q) { return p - ((p - q) & ((p - q) >> 31)); };
  return max(min(ab, bc), min(max(ab, bc), ca));
}

template <typename T>
ZORIK_ALWAYS_INLINE T Distance(T x0, T y0, T x1, T y1) {
  const T dx = x0 - x1, dy = y0 - y1;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

template <typename T>
ZORIK_ALWAYS_INLINE int PickMedian(const T (&x)[3], const T (&y)[3]) {
  return MedianOf(Distance(x[0], y[0], x[1], y[1]), Distance(x[1], y[1], x[2], y[2]),
                  Distance(x[2], y[2], x[0], y[0]));
}

// A motion vector in quarter samples, as the predictor works on it.
struct Vector {
  int32_t x, y;
};

// The record of a block that predicts from reference r with vector v, with coded flag 0. It is
// put together in one register and so stored whole: field by field stores that a copy of the
// whole record then reads back would stall on store forwarding.
ZORIK_ALWAYS_INLINE T6MotionRecord RecordOf(const T6DecContext& ctx, Vector v, int r) {
  static_assert(std::endian::native == std::endian::little);
  static_assert(offsetof(T6MotionRecord, mvy) == 2 && offsetof(T6MotionRecord, distance) == 4 &&
                offsetof(T6MotionRecord, ref) == 6 && offsetof(T6MotionRecord, coded) == 7);
  const uint64_t word = uint64_t{static_cast<uint16_t>(v.x)} |
                        uint64_t{static_cast<uint16_t>(v.y)} << 16 |
                        uint64_t{static_cast<uint16_t>(ctx.refDistance[r])} << 32 |
                        uint64_t{static_cast<uint8_t>(r)} << 48;
  return std::bit_cast<T6MotionRecord>(word);
}

// The row offset that a vector on `ref` takes to be compared with others: in a field picture the
// opposite-parity references 0 and 2 lie two quarter rows from the same-parity ones. `field` is
// that offset for the current field; negative markers have none.
int32_t FieldOffset(int32_t field, int ref) { return (ref & ~2) == 0 ? field : 0; }

int32_t FieldOffsetOf(const T6DecContext& ctx) {
  return ctx.fieldPicture ? (ctx.bottomField ? -2 : 2) : 0;
}

// The median of three stored vectors that need neither scaling nor field offsets.
ZORIK_ALWAYS_INLINE Vector MedianOfStored(const T6MotionRecord& a, const T6MotionRecord& b,
                                          const T6MotionRecord& c) {
  // The median is one of the stored vectors: C's when dAB is the median distance, else A's when
  // dBC is, else B's, chosen by conditional moves.
  const auto ab = Distance<int32_t>(a.mvx, a.mvy, b.mvx, b.mvy);
  const auto bc = Distance<int32_t>(b.mvx, b.mvy, c.mvx, c.mvy);
  const auto ca = Distance<int32_t>(c.mvx, c.mvy, a.mvx, a.mvy);
  const int32_t m = MedianDistance(ab, bc, ca);
  const T6MotionRecord* median = bc == m ? &a : &b;
  median = ab == m ? &c : median;
  return {median->mvx, median->mvy};
}

// The median when every neighbour's factor is one, or it has no reference and so the vector
// (0, 0), which scales to (0, 0): the vectors then move only by the field offsets, and their
// distances fit 32 bits. Records without a reference always hold (0, 0). Frames whose neighbours
// share the reference take the shorter way of PredictVector.
ZORIK_ALWAYS_INLINE Vector MedianUnscaled(const T6DecContext& ctx, int r, const T6MotionRecord& a,
                                          const T6MotionRecord& b, const T6MotionRecord& c) {
  const T6MotionRecord* const n[3] = {&a, &b, &c};
  const int32_t field = FieldOffsetOf(ctx);
  const int32_t oCur = FieldOffset(field, r);
  int32_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = n[i]->mvx;
    y[i] = n[i]->mvy + (n[i]->ref >= 0 ? FieldOffset(field, n[i]->ref) - oCur : 0);
  }
  const int pick = PickMedian(x, y);
  return {x[pick], y[pick]};
}

// The median of neighbour vectors scaled to the current reference's distance; the scaled
// distances can pass 32 bits.
ZORIK_NO_INLINE Vector T6Dec_ScaleNeighbourMvs(const T6DecContext& ctx, int r,
                                               const T6MotionRecord& a, const T6MotionRecord& b,
                                               const T6MotionRecord& c) {
  const T6MotionRecord* const n[3] = {&a, &b, &c};
  const auto d = static_cast<int16_t>(ctx.refDistance[r]);
  const int32_t field = FieldOffsetOf(ctx);
  const int32_t oCur = FieldOffset(field, r);
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const T6MotionRecord& record = *n[i];
    const int32_t m = record.ref >= 0 ? ctx.refScale[record.ref] : 512;
    x[i] = Scale(record.mvx, 0, d, m);
    y[i] = Scale(record.mvy, FieldOffset(field, record.ref), d, m);
    if (record.ref >= 0) y[i] -= oCur;
  }
  const int pick = PickMedian(x, y);
  return {static_cast<int16_t>(x[pick]), static_cast<int16_t>(y[pick])};
}

// The predictor from the left neighbour a, the upper one and the upper right one (or upper left):
// a lone valid neighbour, then the preferred one on the same reference, then the median.
ZORIK_NO_INLINE Vector PredictByRules(const T6DecContext& ctx, const T6MotionRecord& a,
                                      const T6MotionRecord& above, const T6MotionRecord& right,
                                      PredictMode mode, int r) {
  if (mode == kSkipped && a.ref == T6MotionRecord::kNone && above.ref == T6MotionRecord::kNone) {
    return {0, 0};
  }
  const bool validA = a.ref >= 0, validB = above.ref >= 0, validC = right.ref >= 0;
  if (validA + validB + validC == 1) {
    const T6MotionRecord& only = validA ? a : validB ? above : right;
    return {only.mvx, only.mvy};
  }
  if (mode == kPreferLeft && a.ref == r) return {a.mvx, a.mvy};
  if (mode == kPreferAbove && above.ref == r) return {above.mvx, above.mvy};
  if (mode == kPreferAboveRight && right.ref == r) return {right.mvx, right.mvy};
  const uint32_t unscaled = ctx.unscaledRefs[r];
  if (unscaled >> (a.ref & 7) & unscaled >> (above.ref & 7) & unscaled >> (right.ref & 7) & 1) {
    return MedianUnscaled(ctx, r, a, above, right);
  }
  return T6Dec_ScaleNeighbourMvs(ctx, r, a, above, right);
}

// The predicted vector of block b on reference r, from its left and upper neighbours and the
// candidate c (the upper left block when c lies outside).
ZORIK_NO_INLINE Vector PredictVector(const T6DecContext& ctx, int b, int c, PredictMode mode,
                                     int r) {
  const T6MotionRecord* grid = ctx.motionGrid;
  const T6MotionRecord& a = grid[b - 1];
  const T6MotionRecord& above = grid[b - 4];
  const T6MotionRecord& right = grid[c].ref == T6MotionRecord::kNone ? grid[b - 5] : grid[c];
  // The common case: a frame whose three neighbours all predict from r at a distance that needs
  // no scaling, and no preferred neighbour. Every rule before the median then passes.
  const bool sameReference = (a.ref == r) & (above.ref == r) & (right.ref == r);
  if (sameReference && (mode == kMedian || mode == kSkipped) && !ctx.fieldPicture &&
      (ctx.unscaledRefs[r] >> r & 1)) {
    return MedianOfStored(a, above, right);
  }
  return PredictByRules(ctx, a, above, right, mode, r);
}

// The coded difference of block b's vector, added in 16-bit arithmetic. The arithmetic coder
// keeps the difference as context for the next macroblocks. One copy serves every partition.
template <bool kArithmetic>
ZORIK_NO_INLINE Vector AddVectorDifference(T6DecContext& ctx, int b, Vector v) {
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
  const auto add = [](int32_t p, int32_t d) {
    return static_cast<int16_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(d));
  };
  return {add(v.x, dx), add(v.y, dy)};
}

// The vector of block b, predicted and with its difference, stored to the blocks its partition
// covers.
template <bool kArithmetic>
ZORIK_NO_INLINE void T6Dec_PredictMv(T6DecContext& ctx, int b, int c, PredictMode mode,
                                     StoreMode store, int r) {
  const Vector predicted = PredictVector(ctx, b, c, mode, r);
  const T6MotionRecord record =
      RecordOf(ctx, AddVectorDifference<kArithmetic>(ctx, b, predicted), r);
  T6MotionRecord* grid = ctx.motionGrid;
  grid[b] = record;
  if (store == kStoreRight) grid[b + 1] = record;
  if (store == kStoreBelow) grid[b + 4] = record;
}

// The four blocks of the macroblock move alike. They are stored a row of two at a time, as the
// coded flags, the loop filter and the step to the next macroblock read them back.
void StoreWholeMb(T6DecContext& ctx, const T6MotionRecord& record) {
  const __m128i pair = _mm_set1_epi64x(std::bit_cast<int64_t>(record));
  simd::Put<16>(ctx.motionGrid + 5, pair);
  simd::Put<16>(ctx.motionGrid + 9, pair);
}

// The coded flags of the four blocks, bits 0 to 3 of `cbp`, set in whole rows of two records.
void StoreCodedFlags(T6DecContext& ctx, uint32_t cbp) {
  constexpr uint64_t kFlag = uint64_t{1} << 56;  // the coded byte of a record
  alignas(16) static constexpr uint64_t kRowFlags[4][2] = {
      {0, 0}, {kFlag, 0}, {0, kFlag}, {kFlag, kFlag}};
  const __m128i flagBytes = _mm_set1_epi64x(int64_t{0xFF} << 56);
  const auto row = [&](T6MotionRecord* records, uint32_t bits) {
    const __m128i kept = _mm_andnot_si128(flagBytes, simd::Load<16>(records));
    simd::Put<16>(records, _mm_or_si128(kept, simd::LoadAligned(kRowFlags[bits & 3])));
  };
  row(ctx.motionGrid + 5, cbp);
  row(ctx.motionGrid + 9, cbp >> 2);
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
  // The coded blocks in order, one turn each: a test of every bit would mispredict.
  for (uint32_t coded = cbp & 15; coded != 0; coded &= coded - 1) {
    const int q = std::countr_zero(coded);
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

// Predicts and reads the vector of each partition of a 16x8, 8x16 or 8x8 macroblock, in the
// order of the partitions.
template <bool kArithmetic>
void ReadPartitionVectors(T6DecContext& ctx, int type, const int (&refs)[4]) {
  switch (type) {
    case k16x8:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 3, kPreferAbove, kStoreRight, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 9, 4, kPreferLeft, kStoreRight, refs[1]);
      break;
    case k8x16:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 2, kPreferLeft, kStoreBelow, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 6, 3, kPreferAboveRight, kStoreBelow, refs[1]);
      break;
    default:
      T6Dec_PredictMv<kArithmetic>(ctx, 5, 2, kMedian, kStoreNone, refs[0]);
      T6Dec_PredictMv<kArithmetic>(ctx, 6, 3, kMedian, kStoreNone, refs[1]);
      T6Dec_PredictMv<kArithmetic>(ctx, 9, 6, kMedian, kStoreNone, refs[2]);
      T6Dec_PredictMv<kArithmetic>(ctx, 10, 5, kMedian, kStoreNone, refs[3]);
      break;
  }
  if constexpr (kArithmetic) {
    // Each partition's vector difference goes to the 8x8 blocks it covers, as coder context.
    T6AecMbInfo& info = CurrentAecInfo(ctx);
    if (type == k16x8) {
      info.mvdX[1] = info.mvdX[0], info.mvdX[3] = info.mvdX[2];
      info.mvdY[1] = info.mvdY[0], info.mvdY[3] = info.mvdY[2];
    } else if (type == k8x16) {
      info.mvdX[2] = info.mvdX[0], info.mvdX[3] = info.mvdX[1];
      info.mvdY[2] = info.mvdY[0], info.mvdY[3] = info.mvdY[1];
    }
  }
}

// A reference of the other picture structure has another memory layout.
bool MatchesStructure(const T6DecContext& ctx, int r) {
  const T6Structure wanted = ctx.fieldPicture ? T6Structure::kField : T6Structure::kFrame;
  const T6Structure structure = ctx.refs[r].structure;
  return structure == wanted || structure == T6Structure::kUnknown;
}

// An inter macroblock offers the DC mode to the intra prediction of its neighbours.
ZORIK_ALWAYS_INLINE void MarkIntraModesDc(T6DecContext& ctx) {
  int32_t* grid = ctx.intraModeGrid;
  for (int r = 1; r <= 4; ++r) grid[5 * r] = grid[5 * r + 3] = 2;
  std::fill(ctx.intraModeRows + 4 * ctx.mbX, ctx.intraModeRows + 4 * ctx.mbX + 4, int16_t{2});
  std::fill(ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX),
            ctx.intraModeRows + 4 * (ctx.mbWidth + ctx.mbX) + 4, int16_t{2});
}

// What follows the prediction of a coded macroblock: the residual, the coded flags of its blocks,
// the line stores and the loop filter.
template <bool kArithmetic>
ZORIK_NO_INLINE bool FinishCodedMb(T6DecContext& ctx, int type) {
  MarkIntraModesDc(ctx);
  const bool ok = T6Dec_ReadInterResidual<kArithmetic>(ctx);
  StoreCodedFlags(ctx, ctx.mbCbp);
  return FinishMb<kArithmetic>(ctx, type) && ok;
}

// The prefetch hooks, with the rows of reference 0 that the macroblocks ahead will read.
ZORIK_ALWAYS_INLINE void PrefetchReference(const T6DecContext& ctx) {
  const int s = ctx.lumaStride, ahead = ctx.mbX & 3;
  const uint8_t* luma = ctx.refs[0].planes.luma + ctx.mbLumaOffset;
  const uint8_t* chroma = ctx.refs[0].planes.chroma + ctx.mbChromaOffset;
  ctx.dsp.prefetchLuma(luma + 4 * ahead * s + 64, s, luma);
  ctx.dsp.prefetchChroma(chroma + 2 * ahead * s + 64, s, chroma);
}

// A skipped macroblock moves as a whole on reference 0 with its predicted vector, and has no
// residual: its blocks keep coded flags of 0 and the QP of the macroblock before.
template <bool kArithmetic>
bool DecodeSkippedMb(T6DecContext& ctx) {
  if (ctx.refCount == 0) return false;
  StoreWholeMb(ctx, RecordOf(ctx, PredictVector(ctx, 5, 3, kSkipped, 0), 0));
  if (!MatchesStructure(ctx, 0)) return false;
  PrefetchReference(ctx);
  T6Dec_InterPredMb(ctx, kSkip);
  MarkIntraModesDc(ctx);
  ctx.mbCbp = 0;
  ctx.mbQp = ctx.qpPrev;
  ctx.mbQpChroma = ChromaQp(ctx, ctx.qpPrev);
  if constexpr (kArithmetic) ctx.prevQpDelta = 0;
  return FinishMb<kArithmetic>(ctx, kSkip);
}

// One partition, one reference, one vector: the common coded macroblock.
template <bool kArithmetic>
bool Decode16x16Mb(T6DecContext& ctx) {
  int refs[4];
  if (!ReadRefIndices<kArithmetic>(ctx, k16x16, refs)) return false;
  const int r = refs[0];
  const Vector predicted = PredictVector(ctx, 5, 3, kMedian, r);
  StoreWholeMb(ctx, RecordOf(ctx, AddVectorDifference<kArithmetic>(ctx, 5, predicted), r));
  if constexpr (kArithmetic) {
    T6AecMbInfo& info = CurrentAecInfo(ctx);
    std::fill(info.mvdX + 1, info.mvdX + 4, info.mvdX[0]);
    std::fill(info.mvdY + 1, info.mvdY + 4, info.mvdY[0]);
  }
  if (!MatchesStructure(ctx, r)) return false;
  PrefetchReference(ctx);
  T6Dec_InterPredMb(ctx, k16x16);
  return FinishCodedMb<kArithmetic>(ctx, k16x16);
}

template <bool kArithmetic>
ZORIK_NO_INLINE bool DecodePartitionedMb(T6DecContext& ctx, int type) {
  int refs[4] = {0, 0, 0, 0};
  if (!ReadRefIndices<kArithmetic>(ctx, type, refs)) return false;
  ReadPartitionVectors<kArithmetic>(ctx, type, refs);
  for (const int b : {5, 6, 9, 10}) {
    if (!MatchesStructure(ctx, ctx.motionGrid[b].ref)) return false;
  }
  PrefetchReference(ctx);
  T6Dec_InterPredMb(ctx, type);
  return FinishCodedMb<kArithmetic>(ctx, type);
}

}  // namespace

template <bool kArithmetic>
bool T6Dec_DecodeInterMb(T6DecContext& ctx, int type) {
  LoadMbNeighbours(ctx);
  if (type == kSkip) return DecodeSkippedMb<kArithmetic>(ctx);
  if (type == k16x16) return Decode16x16Mb<kArithmetic>(ctx);
  return DecodePartitionedMb<kArithmetic>(ctx, type);
}

template bool T6Dec_DecodeInterMb<false>(T6DecContext&, int);
template bool T6Dec_DecodeInterMb<true>(T6DecContext&, int);

}  // namespace zorik::t6
