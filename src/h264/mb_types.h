// What the two macroblock syntaxes share: the type tables of 7.4.5 and the motion helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/compiler.h"
#include "common/simd.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

// Which lists each partition of a P or B macroblock predicts from: bit 0 list 0, bit 1 list 1.
struct InterType {
  Partition partition;
  uint8_t lists[2];
};

// B mb_type 0 to 22 (Table 7-14); 0, B_Direct_16x16, is predicted as a whole, and the lists of
// 22, B_8x8, are those of its sub-macroblocks.
inline constexpr InterType kBTypes[23] = {
    {Partition::k16x16, {0, 0}}, {Partition::k16x16, {1, 0}}, {Partition::k16x16, {2, 0}},
    {Partition::k16x16, {3, 0}}, {Partition::k16x8, {1, 1}},  {Partition::k8x16, {1, 1}},
    {Partition::k16x8, {2, 2}},  {Partition::k8x16, {2, 2}},  {Partition::k16x8, {1, 2}},
    {Partition::k8x16, {1, 2}},  {Partition::k16x8, {2, 1}},  {Partition::k8x16, {2, 1}},
    {Partition::k16x8, {1, 3}},  {Partition::k8x16, {1, 3}},  {Partition::k16x8, {2, 3}},
    {Partition::k8x16, {2, 3}},  {Partition::k16x8, {3, 1}},  {Partition::k8x16, {3, 1}},
    {Partition::k16x8, {3, 2}},  {Partition::k8x16, {3, 2}},  {Partition::k16x8, {3, 3}},
    {Partition::k8x16, {3, 3}},  {Partition::k8x8, {0, 0}}};

// Sub-macroblock types (Tables 7-17 and 7-18): lists, and the size of the sub-partitions in
// 4x4 blocks. B type 0 is direct.
struct H264SubMbType {
  uint8_t lists;
  uint8_t width, height;
};
inline constexpr H264SubMbType kPSubTypes[4] = {{1, 2, 2}, {1, 2, 1}, {1, 1, 2}, {1, 1, 1}};
inline constexpr H264SubMbType kBSubTypes[13] = {
    {0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {3, 2, 2}, {1, 2, 1}, {1, 1, 2}, {2, 2, 1},
    {2, 1, 2}, {3, 2, 1}, {3, 1, 2}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}};

// Sets the entries of the width x height 4x4 blocks at (bx, by) of a raster array of 16 entries of
// kBytes each to `entry`, a row at a time.
template <size_t kBytes>
ZORIK_ALWAYS_INLINE void FillBlocks(void* blocks, int bx, int by, int width, int height,
                                    const void* entry) {
  uint8_t row[4 * kBytes];
  for (int x = 0; x < 4; ++x) std::memcpy(row + kBytes * x, entry, kBytes);
  auto* first = static_cast<uint8_t*>(blocks) + kBytes * (4 * by + bx);
  for (int y = 0; y < height; ++y) {
    uint8_t* line = first + 4 * kBytes * y;
    if (width == 4) {
      std::memcpy(line, row, 4 * kBytes);
    } else if (width == 2) {
      std::memcpy(line, row, 2 * kBytes);
    } else {
      std::memcpy(line, row, kBytes);
    }
  }
}

// The vector of a partition of kWidth x kHeight 4x4 blocks at (bx, by): its prediction plus the
// mvd, in every block of the partition.
template <int kWidth, int kHeight>
ZORIK_ALWAYS_INLINE void AddMvdOf(const Neighbours& n, MbMotion& motion, int list, int refIdx,
                                  int bx, int by, const int16_t (&mvd)[2]) {
  int16_t mvp[2];
  PredictPartitionMv<kWidth, kHeight>(n, motion, list, refIdx, bx, by, mvp);
  // Vector sums wrap to 16 bits.
  const int16_t mv[2] = {static_cast<int16_t>(mvp[0] + mvd[0]),
                         static_cast<int16_t>(mvp[1] + mvd[1])};
  FillBlocks<sizeof(mv)>(motion.mv[list], bx, by, kWidth, kHeight, mv);
}

// The same for the sub-macroblock partitions: 8x8, 8x4, 4x8 or 4x4.
inline void AddSubMvd(const Neighbours& n, MbMotion& motion, int list, int refIdx, int bx, int by,
                      int width, int height, const int16_t (&mvd)[2]) {
  if (width == 2) {
    if (height == 2) return AddMvdOf<2, 2>(n, motion, list, refIdx, bx, by, mvd);
    return AddMvdOf<2, 1>(n, motion, list, refIdx, bx, by, mvd);
  }
  if (height == 2) return AddMvdOf<1, 2>(n, motion, list, refIdx, bx, by, mvd);
  AddMvdOf<1, 1>(n, motion, list, refIdx, bx, by, mvd);
}

// B_Skip and B_Direct_16x16 predict in quadrants, or in 4x4 blocks without inference.
inline void PredictWholeDirect(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                               MbMotion& motion) {
  mb.partition = Partition::k8x8;
  mb.direct = true;
  mb.directQuadrants = 15;
  const bool sub4x4 = !ctx.active.sps->direct8x8Inference;
  std::memset(mb.subType, 0, sizeof(mb.subType));
  std::fill(std::begin(mb.sub4x4), std::end(mb.sub4x4), sub4x4);
  PredictDirect(ctx, mb, n, motion, 15);
}

// The motion of P_Skip (8.4.1.1) or B_Skip (8.4.1.2).
inline void PredictSkippedMotion(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n,
                                 MbMotion& motion) {
  mb.kind = kMbSkip;
  if (ctx.header.type == SliceType::kB) {
    PredictWholeDirect(ctx, mb, n, motion);
  } else {
    H264Dec_PredictPSkipMv(n, motion);
  }
}

// What an intra mb_type of 0 to 24 (Table 7-11) says: I_NxN, or Intra 16x16 with its prediction
// mode and coded block pattern.
inline void SetIntraMbType(Macroblock& mb, int mbType) {
  if (mbType == 0) {
    mb.kind = kMbI4x4;
    return;
  }
  mb.kind = kMbI16x16;
  mb.intra16x16Mode = Intra16x16Entry((mbType - 1) % 4);
  mb.cbp = static_cast<uint8_t>(16 * (((mbType - 1) / 4) % 3) + (mbType >= 13 ? 15 : 0));
}

// QP_Y = (QP_Y,pred + mb_qp_delta + 52) % 52 (7.4.5) for a delta of -52 to 52; one outside
// -26 to 25 wraps as the formula does.
inline void AddQpDelta(Macroblock& mb, int delta) {
  int qp = mb.qp + delta;
  if (qp < 0) qp += 52;
  if (qp > 51) qp -= 52;
  mb.qp = qp;
}

// The stores are written out: the compiler makes a string store of the vectors' memset, whose
// start-up costs more than the stores themselves.
inline void ClearMotion(MbMotion& motion) {
  static_assert(sizeof(motion.mv) == 8 * 16);
  for (int i = 0; i < 8; ++i) simd::Put<16>(&motion.mv[i >> 2][4 * (i & 3)], _mm_setzero_si128());
  std::memset(motion.refIdx, -1, sizeof(motion.refIdx));
}

// What a macroblock starts from before its syntax is read. The intra modes are read only by
// I_NxN, which writes all of them, the mvd only by CABAC's mb_pred() and sub_mb_pred(), which
// clear them first, and the picture identities of the motion are stored after the parse.
inline void BeginMacroblock(Macroblock& mb, MbMotion& motion) {
  mb.cbp = 0;
  mb.kind = kMbI4x4;
  mb.partition = Partition::k16x16;
  mb.direct = false;
  mb.directQuadrants = 0;
  mb.codedFlags = 0;
  std::memset(mb.syndromes, 0, sizeof(mb.syndromes));
  mb.transform8x8 = false;
  std::fill(std::begin(mb.totalCoeff), std::end(mb.totalCoeff), 0);
  ClearMotion(motion);
  motion.intra = 0;
}

// Intra4x4PredMode or Intra8x8PredMode of each block of an I_NxN macroblock in decoding order
// (8.3.1.1, 8.3.2.1): `readMode(predicted)` reads prev_intra_pred_mode_flag and
// rem_intra_pred_mode and returns the mode. The modes stand on a grid of 5 x 5, entry
// 5 * (y + 1) + x + 1 for block (x, y), whose first row and column hold the neighbouring
// macroblocks' modes, -1 where dcPredModePredictedFlag is set. A neighbour records 2 unless it is
// I_NxN. An 8x8 block's mode stands in all four of its entries.
template <typename ReadMode>
ZORIK_ALWAYS_INLINE void ReadIntraPredModes(const H264ThreadCtx& ctx, const Neighbours& n,
                                            Macroblock& mb, ReadMode&& readMode) {
  constexpr auto entry = [](int bx, int by) { return 5 * (by + 1) + bx + 1; };
  const bool constrained = ctx.active.pps->constrainedIntraPred;
  const auto usable = [&](const H264MbInfo* r) {
    return r && (!constrained || IsIntraKind(r->kind)) ? r->intraModes : nullptr;
  };
  const int8_t* left = usable(n.left);
  const int8_t* top = usable(n.top);
  int8_t grid[25];
  for (int i = 0; i < 4; ++i) {
    grid[entry(-1, i)] = left ? left[4 * i + 3] : int8_t{-1};
    grid[entry(i, -1)] = top ? top[12 + i] : int8_t{-1};
  }
  const bool whole8x8 = mb.kind == kMbI8x8;
  for (int index = 0; index < 16; index += whole8x8 ? 4 : 1) {
    // Raster position of the block of decoding index `index`.
    const int q = index >> 2, k = index & 3;
    const int bx = 2 * (q & 1) + (k & 1), by = 2 * (q >> 1) + (k >> 1);
    const int e = entry(bx, by);
    const int a = grid[e - 1], b = grid[e - 5];
    const auto mode = static_cast<int8_t>(readMode(a < 0 || b < 0 ? 2 : std::min(a, b)));
    grid[e] = mode;
    mb.intraModes[4 * by + bx] = mode;
    if (whole8x8) {
      grid[e + 1] = grid[e + 5] = grid[e + 6] = mode;
      mb.intraModes[4 * by + bx + 1] = mb.intraModes[4 * by + bx + 4] =
          mb.intraModes[4 * by + bx + 5] = mode;
    }
  }
}

// Whether an inter macroblock with luma coefficients reads transform_size_8x8_flag: every
// partition is 8x8 or larger, direct ones only with direct_8x8_inference_flag (7.3.5).
inline bool MayUse8x8Transform(const H264ThreadCtx& ctx, const Macroblock& mb) {
  if (mb.kind != kMbInter || !(mb.cbp & 15) || !ctx.active.pps->transform8x8Mode) return false;
  const bool inference = ctx.active.sps->direct8x8Inference;
  if (mb.direct) return inference;
  if (mb.partition != Partition::k8x8) return true;
  for (int q = 0; q < 4; ++q) {
    if (ctx.header.type == SliceType::kB ? mb.sub4x4[q] || (mb.subType[q] == 0 && !inference)
                                         : mb.subType[q] != 0) {
      return false;
    }
  }
  return true;
}

// P mb_type 0 to 4 (Table 7-13); 4 is P_8x8ref0.
inline constexpr InterType kPTypes[5] = {{Partition::k16x16, {1, 0}},
                                         {Partition::k16x8, {1, 1}},
                                         {Partition::k8x16, {1, 1}},
                                         {Partition::k8x8, {1, 1}},
                                         {Partition::k8x8, {1, 1}}};

// mb_pred() of a 16x16, 16x8 or 8x16 macroblock: the ref_idx of each partition and list, then
// the mvd, each added to the vector prediction.
template <Partition kShape, int kLists, typename Reader>
ZORIK_ALWAYS_INLINE bool ReadPartitionMotion(const Neighbours& n, MbMotion& motion,
                                             const InterType& type, Reader& reader) {
  constexpr int kParts = kShape == Partition::k16x16 ? 1 : 2;
  constexpr int kWidth = kShape == Partition::k8x16 ? 2 : 4;
  constexpr int kHeight = kShape == Partition::k16x8 ? 2 : 4;
  // The first 4x4 block of a partition.
  constexpr auto origin = [](int part, int& bx, int& by) {
    bx = kShape == Partition::k8x16 ? 2 * part : 0;
    by = kShape == Partition::k16x8 ? 2 * part : 0;
  };
  for (int list = 0; list < kLists; ++list) {
    for (int part = 0; part < kParts; ++part) {
      int bx, by;
      origin(part, bx, by);
      int8_t refIdx = -1;
      if (type.lists[part] >> list & 1) {
        refIdx = 0;
        if (!reader.RefIdx(list, bx, by, refIdx)) return false;
      }
      int8_t* quadrants = motion.refIdx[list];
      if constexpr (kShape == Partition::k16x16) {
        quadrants[0] = quadrants[1] = quadrants[2] = quadrants[3] = refIdx;
      } else if constexpr (kShape == Partition::k16x8) {
        quadrants[2 * part] = quadrants[2 * part + 1] = refIdx;
      } else {
        quadrants[part] = quadrants[part + 2] = refIdx;
      }
    }
  }
  for (int list = 0; list < kLists; ++list) {
    for (int part = 0; part < kParts; ++part) {
      if (!(type.lists[part] >> list & 1)) continue;
      int bx, by;
      origin(part, bx, by);
      int16_t mvd[2];
      if (!reader.Mvd(list, bx, by, kWidth, kHeight, mvd)) return false;
      AddMvdOf<kWidth, kHeight>(n, motion, list, motion.refIdx[list][2 * (by >> 1) + (bx >> 1)], bx,
                                by, mvd);
    }
  }
  return true;
}

// Motion of a P or B macroblock that is not direct as a whole: ref_idx and mvd of every
// partition in the order of mb_pred() and sub_mb_pred(), with the vector prediction. A P slice
// reads list 0 alone: list 1 keeps the indices of -1 that BeginMacroblock gave it.
template <bool kB, typename Reader>
bool ReadInterMotionOf(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n, MbMotion& motion,
                       const InterType& type, bool ref0, Reader& reader) {
  constexpr int kLists = kB ? 2 : 1;
  constexpr const H264SubMbType* kSubTypes = kB ? kBSubTypes : kPSubTypes;
  if (mb.partition == Partition::k8x8) {
    unsigned direct = 0;
    for (int q = 0; q < 4; ++q) {
      if (!reader.SubType(kB, mb.subType[q])) return false;
      const H264SubMbType sub = kSubTypes[mb.subType[q]];
      if (kB && mb.subType[q] == 0) direct |= 1u << q;
      mb.sub4x4[q] = sub.width == 1 || sub.height == 1 ||
                     (kB && mb.subType[q] == 0 && !ctx.active.sps->direct8x8Inference);
    }
    mb.directQuadrants = static_cast<uint8_t>(direct);
    if (direct) PredictDirect(ctx, mb, n, motion, direct);
    for (int list = 0; list < kLists; ++list) {
      for (int q = 0; q < 4; ++q) {
        const H264SubMbType sub = kSubTypes[mb.subType[q]];
        if (!(sub.lists >> list & 1)) {
          if (!(direct >> q & 1)) motion.refIdx[list][q] = -1;
          continue;
        }
        int8_t refIdx = 0;
        if (!ref0 && !reader.RefIdx(list, 2 * (q & 1), 2 * (q >> 1), refIdx)) return false;
        motion.refIdx[list][q] = refIdx;
      }
    }
    for (int list = 0; list < kLists; ++list) {
      for (int q = 0; q < 4; ++q) {
        const H264SubMbType sub = kSubTypes[mb.subType[q]];
        if (!(sub.lists >> list & 1)) continue;
        const int parts = (2 / sub.width) * (2 / sub.height);
        for (int part = 0; part < parts; ++part) {
          const int bx = 2 * (q & 1) + (sub.width == 1 ? part & 1 : 0);
          const int by = 2 * (q >> 1) + (sub.height == 1 ? (sub.width == 1 ? part >> 1 : part) : 0);
          int16_t mvd[2];
          if (!reader.Mvd(list, bx, by, sub.width, sub.height, mvd)) return false;
          AddSubMvd(n, motion, list, motion.refIdx[list][q], bx, by, sub.width, sub.height, mvd);
        }
      }
    }
    return true;
  }
  switch (mb.partition) {
    case Partition::k16x16:
      return ReadPartitionMotion<Partition::k16x16, kLists>(n, motion, type, reader);
    case Partition::k16x8:
      return ReadPartitionMotion<Partition::k16x8, kLists>(n, motion, type, reader);
    default:
      return ReadPartitionMotion<Partition::k8x16, kLists>(n, motion, type, reader);
  }
}

template <typename Reader>
bool ReadInterMotion(H264ThreadCtx& ctx, Macroblock& mb, const Neighbours& n, MbMotion& motion,
                     const InterType& type, bool ref0, Reader& reader) {
  return ctx.header.type == SliceType::kB
             ? ReadInterMotionOf<true>(ctx, mb, n, motion, type, ref0, reader)
             : ReadInterMotionOf<false>(ctx, mb, n, motion, type, ref0, reader);
}

}  // namespace zorik::h264
