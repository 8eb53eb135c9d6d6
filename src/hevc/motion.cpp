// Motion-vector prediction: merge candidates (H.265 8.5.3.2.2 to 8.5.3.2.5), AMVP candidates
// (8.5.3.2.6, 8.5.3.2.7) and temporal candidates (8.5.3.2.8, 8.5.3.2.9).
#include <algorithm>
#include <cstdlib>

#include "common/arithmetic.h"
#include "hevc/slice_decoder.h"

namespace zorik::hevc {
namespace {

// Works on the magnitude and puts the sign back afterwards, so opposite vectors scale to opposite
// results. A factor of 256 stands for 1.0, and exact halves round towards zero: factor 128 with mv
// -5 gives product -640, (640 + 127) >> 8 = 2, hence -2.
int16_t ScaleMv(int distScaleFactor, int mv) {
  const int product = distScaleFactor * mv;
  const int sign = product < 0 ? -1 : 1;
  return Saturate16(sign * ((std::abs(product) + 127) >> 8));
}

// Stretches a vector by the ratio of two picture order distances in fixed point. With target
// distance 1 and source distance 2, tx is 8192 and the factor (8192 + 32) >> 6 = 128, one half, so
// a component of 10 becomes 5.
Mv Scale(Mv mv, int pocDiffTarget, int pocDiffSource) {
  const int td = Clip3(-128, 127, pocDiffSource);
  const int tb = Clip3(-128, 127, pocDiffTarget);
  // A zero source distance would divide by zero below, so the vector passes through unscaled.
  if (td == 0) return mv;
  const int tx = (16384 + (std::abs(td) >> 1)) / td;
  const int distScaleFactor = Clip3(-4096, 4095, (tb * tx + 32) >> 6);
  return {ScaleMv(distScaleFactor, mv.x), ScaleMv(distScaleFactor, mv.y)};
}

Mv MvOf(const HevcPuMotion& field, int list) { return {field.mv[list][0], field.mv[list][1]}; }

// Compares only the lists that the prediction flags mark as used; leftover values in an unused
// list do not make two motions differ.
bool SameMotion(const HevcPuMotion& a, const HevcPuMotion& b) {
  if (a.predFlags != b.predFlags) return false;
  for (int list = 0; list < 2; ++list) {
    if (!(a.predFlags & (1 << list))) continue;
    if (a.refIdx[list] != b.refIdx[list] || a.mv[list][0] != b.mv[list][0] ||
        a.mv[list][1] != b.mv[list][1]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Tells whether the prediction block covering (xN, yN) can supply motion to this one. The intra
// test comes last because the block data is only read once the position is known to be available.
bool HevcSliceCtx::AvailablePb(const PredictionUnit& pu, int xN, int yN) const {
  const bool sameCb =
      pu.xCb <= xN && yN >= pu.yCb && pu.xCb + pu.nCbS > xN && pu.yCb + pu.nCbS > yN;
  bool available;
  if (!sameCb) {
    available = Available(pu.xPb, pu.yPb, xN, yN);
  } else {
    // Inside the same coding block, the one neighbour not yet decoded is partition 2 of an NxN
    // split as seen from partition 1. In a 16x16 block at (0, 0), partition 1 starts at (8, 0) and
    // its below-left neighbour (7, 8) lies in partition 2.
    available = !(pu.nPbW << 1 == pu.nCbS && pu.nPbH << 1 == pu.nCbS && pu.partIdx == 1 &&
                  pu.yCb + pu.nPbH <= yN && pu.xCb + pu.nPbW > xN);
  }
  return available && !Block(xN, yN).intra;
}

// Fetches the motion stored in the collocated picture and adapts it to the requested reference. It
// returns false when there is no usable candidate, and out is written only on success.
bool HevcSliceCtx::CollocatedMv(int x, int y, int list, int refIdx, Mv& out) {
  const HevcRefList& colList =
      sh.collocatedFromL0 ? in.currentSliceRefs->list[0] : in.currentSliceRefs->list[1];
  if (sh.collocatedRefIdx >= colList.count) return false;
  HevcPicture* colPic = colList.pic[sh.collocatedRefIdx];
  if (!colPic) return false;
  // The motion lies in the CTB row of (x, y), stored once that row is published.
  const int rowEnd = ((y >> sps.log2CtbSize) + 1) << sps.log2CtbSize;
  // The collocated picture may still be decoding, so this wait has to precede the motion read.
  // With 64-line CTBs, y = 70 gives rowEnd 128; the minimum keeps the request within the picture
  // height.
  in.sync->HevcDec_WaitRefRows(*colPic, std::min(sps.height, rowEnd - kUnsettledLines));
  const HevcPuMotion& col = CollocatedMotion(*colPic, x, y);
  if (col.predFlags == 0) return false;
  const int ctbRs = (y >> sps.log2CtbSize) * sps.widthInCtbs + (x >> sps.log2CtbSize);
  if (!colPic->ctbSliceRefs[ctbRs]) return false;
  // The stored reference indices refer to the lists of the slice that coded that CTB, not to those
  // of the current slice.
  const HevcSliceRefs& colRefs = *colPic->ctbSliceRefs[ctbRs];
  int listCol;
  if (!(col.predFlags & 1)) {
    listCol = 1;
  } else if (!(col.predFlags & 2)) {
    listCol = 0;
  } else {
    // NoBackwardPredFlag: no reference of the current slice follows the current picture.
    bool noBackward = true;
    for (int l = 0; l < 2; ++l) {
      const HevcRefList& refs = in.currentSliceRefs->list[l];
      for (int i = 0; i < refs.count; ++i) noBackward &= refs.poc[i] <= in.picOrderCnt;
    }
    // With both lists present, the requested list is used if no reference lies ahead; otherwise it
    // is the list opposite the one that supplied the collocated picture.
    listCol = noBackward ? list : (sh.collocatedFromL0 ? 1 : 0);
  }
  const int refIdxCol = col.refIdx[listCol];
  const HevcRefList& colRefList = colRefs.list[listCol];
  if (refIdxCol < 0 || refIdxCol >= colRefList.count) return false;
  const HevcRefList& target = in.currentSliceRefs->list[list];
  const bool targetLong = target.isLongTerm[refIdx] != 0;
  // Long-term and short-term references do not mix, because order distances are not meaningful for
  // scaling long-term ones.
  if (targetLong != (colRefList.isLongTerm[refIdxCol] != 0)) return false;
  const Mv mvCol = MvOf(col, listCol);
  const int colPocDiff = colPic->poc - colRefList.poc[refIdxCol];
  const int currPocDiff = in.picOrderCnt - target.poc[refIdx];
  if (targetLong || colPocDiff == currPocDiff) {
    out = mvCol;
  } else {
    // If the collocated picture 8 points to 4 and the current picture 6 targets 4, the distances
    // are 4 and 2 and the vector is halved.
    out = Scale(mvCol, currPocDiff, colPocDiff);
  }
  return true;
}

bool HevcSliceCtx::HevcDec_TemporalMv(const PredictionUnit& pu, int list, int refIdx, Mv& out) {
  if (!sh.temporalMvpEnabled) return false;
  const int xBr = pu.xPb + pu.nPbW, yBr = pu.yPb + pu.nPbH;
  // The bottom-right position is tried only within the current CTB row and the picture. With
  // 64-line CTBs, a block at y = 48 of height 16 gives yBr = 64, the next row, and goes straight
  // to the centre. Coordinates are rounded down to multiples of 16, so 40 reads the motion at 32.
  if ((pu.yPb >> sps.log2CtbSize) == (yBr >> sps.log2CtbSize) && yBr < sps.height &&
      xBr < sps.width && CollocatedMv((xBr >> 4) << 4, (yBr >> 4) << 4, list, refIdx, out)) {
    return true;
  }
  const int xCtr = pu.xPb + (pu.nPbW >> 1), yCtr = pu.yPb + (pu.nPbH >> 1);
  return CollocatedMv((xCtr >> 4) << 4, (yCtr >> 4) << 4, list, refIdx, out);
}

namespace {

// Combined bi-predictive candidates (H.265 8.5.3.2.4) after the `count` in the list.
ZORIK_ALWAYS_INLINE int AppendCombinedBiPred(const HevcSliceRefs& refs, HevcPuMotion* list,
                                             int count, int mergeIdx) {
  // Pairs are ordered so that the first n * (n - 1) entries refer only to indices below n; three
  // candidates use the first six pairs.
  static constexpr int kCombinations[12][2] = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1},
                                               {0, 3}, {3, 0}, {1, 3}, {3, 1}, {2, 3}, {3, 2}};
  const int original = count;
  // Stops as soon as the entry at mergeIdx exists. The bound uses the initial count, so newly
  // appended candidates are not combined again.
  for (int combIdx = 0; combIdx < original * (original - 1) && count <= mergeIdx; ++combIdx) {
    const HevcPuMotion& l0 = list[kCombinations[combIdx][0]];
    const HevcPuMotion& l1 = list[kCombinations[combIdx][1]];
    if (!(l0.predFlags & 1) || !(l1.predFlags & 2)) continue;
    const HevcPicture* p0 = refs.list[0].pic[l0.refIdx[0]];
    const HevcPicture* p1 = refs.list[1].pic[l1.refIdx[1]];
    // Two identical predictions from the same picture would add nothing over a single one.
    if (p0 == p1 && l0.mv[0][0] == l1.mv[1][0] && l0.mv[0][1] == l1.mv[1][1]) continue;
    HevcPuMotion combined;
    combined.predFlags = 3;
    combined.refIdx[0] = l0.refIdx[0];
    combined.refIdx[1] = l1.refIdx[1];
    combined.mv[0][0] = l0.mv[0][0], combined.mv[0][1] = l0.mv[0][1];
    combined.mv[1][0] = l1.mv[1][0], combined.mv[1][1] = l1.mv[1][1];
    list[count++] = combined;
  }
  return count;
}

}  // namespace

// Builds the merge list only as far as mergeIdx requires, in the fixed order of spatial, temporal,
// combined and zero candidates. The five-entry list requires mergeIdx to be at most 4.
void HevcSliceCtx::HevcDec_DerivePuMotion(const PredictionUnit& original, int mergeIdx,
                                          HevcPuMotion& out) {
  PredictionUnit pu = original;
  // All partitions of an 8x8 coding block share the candidates of the whole block here. Setting
  // partIdx to 0 also switches off the second-partition exclusions below.
  if (pps.log2ParMrgLevel > 2 && pu.nCbS == 8) {
    pu.xPb = pu.xCb, pu.yPb = pu.yCb, pu.nPbW = pu.nPbH = pu.nCbS, pu.partIdx = 0;
  }
  const int level = pps.log2ParMrgLevel;
  // Neighbours in the same merge region are skipped, so blocks in it do not depend on each other.
  // At level 4, a block at (20, 16) ignores (19, 20), since both fall in region (1, 1).
  auto sameMerRegion = [&](int xN, int yN) {
    return (pu.xPb >> level) == (xN >> level) && (pu.yPb >> level) == (yN >> level);
  };
  HevcPuMotion list[5];
  int count = 0;
  const bool isB = sh.sliceType == 0;

  auto spatial = [&](int xN, int yN, bool excluded, HevcPuMotion& field) {
    if (excluded || sameMerRegion(xN, yN) || !AvailablePb(pu, xN, yN)) return false;
    field = Motion(xN, yN);
    return true;
  };
  const PartMode mode = pu.partMode;
  // Merging the second partition with the first would merely reproduce an unsplit block, so that
  // neighbour is excluded.
  const bool verticalSecond =
      (mode == PartMode::kNx2N || mode == PartMode::knLx2N || mode == PartMode::knRx2N) &&
      pu.partIdx == 1;
  const bool horizontalSecond =
      (mode == PartMode::k2NxN || mode == PartMode::k2NxnU || mode == PartMode::k2NxnD) &&
      pu.partIdx == 1;
  HevcPuMotion a1, b1, b0, a0, b2;
  const bool hasA1 = spatial(pu.xPb - 1, pu.yPb + pu.nPbH - 1, verticalSecond, a1);
  if (hasA1) list[count++] = a1;
  const bool rawB1 = spatial(pu.xPb + pu.nPbW - 1, pu.yPb - 1, horizontalSecond, b1);
  // rawB1 stays true even when B1 is dropped as a duplicate of A1, because B0 and B2 must still be
  // compared with B1.
  const bool hasB1 = rawB1 && !(hasA1 && SameMotion(a1, b1));
  if (hasB1) list[count++] = b1;
  // Later steps only append, so an entry already present at mergeIdx is final and the remaining
  // work, including any wait on the collocated picture, can be skipped.
  if (count > mergeIdx) {
    out = list[mergeIdx];
  } else {
    bool hasB0 = spatial(pu.xPb + pu.nPbW, pu.yPb - 1, false, b0);
    if (hasB0 && rawB1 && SameMotion(b1, b0)) hasB0 = false;
    if (hasB0) list[count++] = b0;
    bool hasA0 = spatial(pu.xPb - 1, pu.yPb + pu.nPbH, false, a0);
    if (hasA0 && hasA1 && SameMotion(a1, a0)) hasA0 = false;
    if (hasA0) list[count++] = a0;
    if (count < 4) {
      bool hasB2 = spatial(pu.xPb - 1, pu.yPb - 1, false, b2);
      if (hasB2 && ((hasA1 && SameMotion(a1, b2)) || (rawB1 && SameMotion(b1, b2)))) hasB2 = false;
      if (hasB2) list[count++] = b2;
    }
    if (count <= mergeIdx) {
      HevcPuMotion col{};
      Mv mv;
      col.refIdx[0] = col.refIdx[1] = -1;
      if (HevcDec_TemporalMv(pu, 0, 0, mv)) {
        col.predFlags |= 1;
        col.refIdx[0] = 0;
        col.mv[0][0] = mv.x, col.mv[0][1] = mv.y;
      }
      if (isB && HevcDec_TemporalMv(pu, 1, 0, mv)) {
        col.predFlags |= 2;
        col.refIdx[1] = 0;
        col.mv[1][0] = mv.x, col.mv[1][1] = mv.y;
      }
      if (col.predFlags) list[count++] = col;
    }
    if (count <= mergeIdx && isB && count > 1) {
      count = AppendCombinedBiPred(*in.currentSliceRefs, list, count, mergeIdx);
    }
    if (count <= mergeIdx) {
      const int numRefIdx =
          isB ? std::min(sh.numRefIdxActive[0], sh.numRefIdxActive[1]) : sh.numRefIdxActive[0];
      // The zero candidate is computed directly instead of filling the list. With count 2 and two
      // active references, mergeIdx 3 gives reference 1, while mergeIdx 4 runs past the range and
      // falls back to 0.
      const int zeroIdx = mergeIdx - count;
      const int refIdx = zeroIdx < numRefIdx ? zeroIdx : 0;
      HevcPuMotion zero{};
      zero.predFlags = isB ? 3 : 1;
      zero.refIdx[0] = static_cast<int8_t>(refIdx);
      zero.refIdx[1] = static_cast<int8_t>(isB ? refIdx : -1);
      out = zero;
    } else {
      out = list[mergeIdx];
    }
  }
  // 8x4 and 4x8 blocks may not be bi-predicted, so list 1 is dropped. The test needs the original
  // size, since pu may have been widened to 8x8 above.
  if (out.predFlags == 3 && original.nPbW + original.nPbH == 12) {
    out.predFlags = 1;
    out.refIdx[1] = -1;
  }
  // Unused lists are reset to fixed values, so leftovers from a candidate do not reach the caller.
  if (!(out.predFlags & 1)) out.refIdx[0] = -1, out.mv[0][0] = out.mv[0][1] = 0;
  if (!(out.predFlags & 2)) out.refIdx[1] = -1, out.mv[1][0] = out.mv[1][1] = 0;
}

// Returns the one predictor chosen by mvpFlag, which must be 0 or 1; refIdx must be a valid index
// into the given list.
Mv HevcSliceCtx::HevcDec_BuildAmvpList(const PredictionUnit& pu, int list, int refIdx,
                                       int mvpFlag) {
  const HevcSliceRefs& refs = *in.currentSliceRefs;
  const HevcRefList& target = refs.list[list];
  const HevcPicture* targetPic = target.pic[refIdx];
  const bool targetLong = target.isLongTerm[refIdx] != 0;
  const int other = 1 - list;

  // The candidate of a neighbour without scaling: it names the target picture itself.
  auto direct = [&](const HevcPuMotion& field, Mv& mv) {
    for (const int l : {list, other}) {
      if ((field.predFlags & (1 << l)) && refs.list[l].pic[field.refIdx[l]] == targetPic &&
          refs.list[l].poc[field.refIdx[l]] == target.poc[refIdx]) {
        mv = MvOf(field, l);
        return true;
      }
    }
    return false;
  };
  auto scaled = [&](const HevcPuMotion& field, Mv& mv) {
    for (const int l : {list, other}) {
      if (!(field.predFlags & (1 << l))) continue;
      const int idx = field.refIdx[l];
      const bool candLong = refs.list[l].isLongTerm[idx] != 0;
      // Only a reference of the same long-term kind qualifies. Short-term vectors are then scaled
      // by distance, and long-term ones are taken as they are.
      if (candLong != targetLong) continue;
      mv = MvOf(field, l);
      if (!candLong) {
        mv = Scale(mv, in.picOrderCnt - target.poc[refIdx], in.picOrderCnt - refs.list[l].poc[idx]);
      }
      return true;
    }
    return false;
  };

  const int xA0 = pu.xPb - 1, yA0 = pu.yPb + pu.nPbH;
  const int xA1 = pu.xPb - 1, yA1 = pu.yPb + pu.nPbH - 1;
  const bool availA0 = AvailablePb(pu, xA0, yA0);
  const bool availA1 = AvailablePb(pu, xA1, yA1);
  // Records that a left neighbour is available, even if it yields no vector; this alone decides
  // whether the above neighbours may be scaled.
  const bool isScaled = availA0 || availA1;
  Mv mvA{}, mvB{};
  bool hasA = false, hasB = false;
  if (availA0) hasA = direct(Motion(xA0, yA0), mvA);
  if (!hasA && availA1) hasA = direct(Motion(xA1, yA1), mvA);
  // Both left neighbours are tried for an exact match before either is scaled, so an unscaled A1
  // wins over a scaled A0.
  if (!hasA && availA0) hasA = scaled(Motion(xA0, yA0), mvA);
  if (!hasA && availA1) hasA = scaled(Motion(xA1, yA1), mvA);

  const int xB[3] = {pu.xPb + pu.nPbW, pu.xPb + pu.nPbW - 1, pu.xPb - 1};
  const int yB = pu.yPb - 1;
  bool availB[3];
  for (int k = 0; k < 3; ++k) availB[k] = AvailablePb(pu, xB[k], yB);
  for (int k = 0; k < 3 && !hasB; ++k) {
    if (availB[k]) hasB = direct(Motion(xB[k], yB), mvB);
  }
  // Without left neighbours, the unscaled vector from above takes the A slot, and the B slot is
  // searched again with scaling allowed. Both may end up equal, which the comparison below
  // removes.
  if (!isScaled && hasB) {
    mvA = mvB;
    hasA = true;
  }
  if (!isScaled) {
    hasB = false;
    for (int k = 0; k < 3 && !hasB; ++k) {
      if (availB[k]) hasB = scaled(Motion(xB[k], yB), mvB);
    }
  }
  Mv candidates[3];
  int count = 0;
  if (hasA) candidates[count++] = mvA;
  if (hasB && !(hasA && mvA == mvB)) candidates[count++] = mvB;
  // The temporal candidate is derived only if duplicates or missing neighbours leave a gap; zero
  // vectors fill what remains, so either value of mvpFlag finds an entry.
  if (count < 2) {
    Mv col;
    if (HevcDec_TemporalMv(pu, list, refIdx, col)) candidates[count++] = col;
  }
  while (count < 2) candidates[count++] = {0, 0};
  return candidates[mvpFlag];
}

}  // namespace zorik::hevc
