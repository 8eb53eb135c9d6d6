/*
 * Parses the H.265 video, sequence and picture parameter sets and the short-term reference picture
 * sets into plain structs, and builds the tile and z-scan address tables. A parameter set depends
 * on one stored earlier: the sequence parser needs its video set, the picture parser its sequence
 * set, and BuildTileTables then checks the two against each other. Content the decoder has no use
 * for, such as HRD and most VUI data, is still walked field by field, because the next field
 * starts where it ends. The parsers write straight into the caller's struct, so a failed parse can
 * leave it partly overwritten. The probe entry points share the early sequence parsing but apply
 * their own limits and return codes.
 */
#include "hevc/parameter_sets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hevc/decoder.h"

namespace zorik::hevc {
namespace {

// One 64-entry default serves the 8 x 8, 16 x 16 and 32 x 32 sizes; the two larger sizes add a
// separate DC value. The 4 x 4 default is flat 16 and needs no table.
constexpr uint8_t kDefaultIntra8x8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
    19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
    31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
constexpr uint8_t kDefaultInter8x8[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
    20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
    28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Built at compile time with static storage, so the pointers DiagonalScan hands out stay valid for
// the whole run.
constexpr auto kDiag2 = MakeDiagonalScan<1>();
constexpr auto kDiag4 = MakeDiagonalScan<2>();
constexpr auto kDiag8 = MakeDiagonalScan<3>();

// Fills all sizes and matrices, so a set that enables scaling without sending lists is complete.
// Matrices 0 to 2 are intra and 3 to 5 inter.
void SetDefaultScalingLists(HevcScalingLists& s) {
  for (int m = 0; m < 6; ++m) {
    std::fill_n(s.lists[0][m], 16, 16);
    for (int sizeId = 1; sizeId < 4; ++sizeId) {
      std::memcpy(s.lists[sizeId][m], m < 3 ? kDefaultIntra8x8 : kDefaultInter8x8, 64);
      s.dc[sizeId][m] = 16;
    }
  }
  // 32 x 32 lists are matrices 0 (intra) and 1 (inter).
  std::memcpy(s.lists[3][1], kDefaultInter8x8, 64);
}

// Reads the lists in coded order: sizes ascending, matrices ascending within a size. A list may be
// a default, a copy of an earlier list of the same size, or explicit deltas. The order matters
// because a copy must find its source already final.
int ParseScalingListData(HevcBitReader& bits, HevcScalingLists& s) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // Gives 16, 64, 64, 64 for the four sizes: 16 x 16 and 32 x 32 blocks also code just 64
    // entries.
    const int coefNum = std::min(64, 1 << (4 + 2 * sizeId));
    for (int matrixId = 0; matrixId < (sizeId == 3 ? 2 : 6); ++matrixId) {
      if (!bits.ReadFlag()) {
        uint32_t delta;
        // Bounding the delta by matrixId keeps the reference index at or above 0; for matrix 0
        // only the default can be chosen.
        if (!bits.ReadUe(delta, matrixId)) return kSyntaxError;
        if (delta == 0) {
          // The default list, also after an explicit earlier one.
          if (sizeId == 0) {
            std::fill_n(s.lists[0][matrixId], 16, 16);
          } else {
            const bool intra = sizeId == 3 ? matrixId == 0 : matrixId < 3;
            std::memcpy(s.lists[sizeId][matrixId], intra ? kDefaultIntra8x8 : kDefaultInter8x8, 64);
            s.dc[sizeId][matrixId] = 16;
          }
        } else {
          // For example matrixId 4 with delta 3 copies matrix 1 of the same size, including its DC
          // value, which is not coded again for a copy.
          const int ref = matrixId - static_cast<int>(delta);
          std::memcpy(s.lists[sizeId][matrixId], s.lists[sizeId][ref], coefNum);
          s.dc[sizeId][matrixId] = s.dc[sizeId][ref];
        }
        continue;
      }
      // Prediction for the first coefficient starts at 8, or at the DC value for the two larger
      // sizes.
      int next = 8;
      if (sizeId > 1) {
        int dc;
        // The coded range -7 to 247 puts the DC value in 1 to 255, so it fits a byte and is never
        // zero.
        if (!bits.ReadSe(dc, -7, 247)) return kSyntaxError;
        next = dc + 8;
        s.dc[sizeId][matrixId] = static_cast<uint8_t>(next);
      }
      for (int i = 0; i < coefNum; ++i) {
        int delta;
        if (!bits.ReadSe(delta, -128, 127)) return kSyntaxError;
        // Wraps modulo 256; adding 256 first keeps the left operand of % non-negative. With next 8
        // and delta -10 the result is 254, not -2.
        next = (next + delta + 256) % 256;
        s.lists[sizeId][matrixId][i] = static_cast<uint8_t>(next);
      }
    }
  }
  return kOk;
}

// Skips the 96 bits of general profile, tier and level, then the optional sub-layer parts. It
// returns kOk even on short input; callers find that out later through Overrun.
int HevcDec_ParseProfileTierLevel(HevcBitReader& bits, int maxSubLayers) {
  bits.Skip(2 + 1 + 5 + 32 + 4 + 43 + 1 + 8);
  // Eight entries are enough for a probe too, where the 3-bit count allows up to 8 sub-layers and
  // the loops use at most 7. The presence flags of all sub-layers come before the first payload,
  // so they must be remembered.
  uint8_t profilePresent[8] = {}, levelPresent[8] = {};
  for (int i = 0; i < maxSubLayers - 1; ++i) {
    profilePresent[i] = bits.ReadFlag();
    levelPresent[i] = bits.ReadFlag();
  }
  // Flag pairs are padded to eight whenever there is more than one sub-layer. With 3 sub-layers, 2
  // pairs are read and 12 bits skipped, 16 bits in total.
  if (maxSubLayers > 1) bits.Skip(2 * (8 - (maxSubLayers - 1)));
  for (int i = 0; i < maxSubLayers - 1; ++i) {
    if (profilePresent[i]) bits.Skip(88);
    if (levelPresent[i]) bits.Skip(8);
  }
  return kOk;
}

// Nothing is kept; the loop only moves the reader past the entries, each of which has two more
// codes when sub-picture parameters are present.
int SkipSubLayerHrd(HevcBitReader& bits, int cpbCount, bool subPic) {
  for (int i = 0; i < cpbCount; ++i) {
    bits.ReadUe();
    bits.ReadUe();
    if (subPic) {
      bits.ReadUe();
      bits.ReadUe();
    }
    bits.Skip(1);
  }
  return bits.Overrun() ? kSyntaxError : kOk;
}

// Walks one HRD structure to find its end. The flags from the common part decide which sub-layer
// blocks follow, so they are kept across the sub-layer loop.
int SkipHrd(HevcBitReader& bits, bool commonInf, int maxSubLayers) {
  bool nal = false, vcl = false, subPic = false;
  if (commonInf) {
    nal = bits.ReadFlag();
    vcl = bits.ReadFlag();
    if (nal || vcl) {
      subPic = bits.ReadFlag();
      if (subPic) bits.Skip(8 + 5 + 1 + 5);
      bits.Skip(4 + 4);
      if (subPic) bits.Skip(4);
      bits.Skip(5 + 5 + 5);
    }
  }
  for (int i = 0; i < maxSubLayers; ++i) {
    bool fixedWithinCvs = bits.ReadFlag();
    // A set first flag implies the second, which is then not in the stream; reading it regardless
    // would shift all later fields by one bit.
    if (!fixedWithinCvs) fixedWithinCvs = bits.ReadFlag();
    bool lowDelay = false;
    if (fixedWithinCvs) {
      bits.ReadUe();
    } else {
      lowDelay = bits.ReadFlag();
    }
    uint32_t cpbCountMinus1 = 0;
    // In low-delay mode the count is not coded and stays 0, meaning one entry. The limit of 31
    // caps the loops in SkipSubLayerHrd at 32 entries.
    if (!lowDelay && !bits.ReadUe(cpbCountMinus1, 31)) return kSyntaxError;
    if (nal && SkipSubLayerHrd(bits, cpbCountMinus1 + 1, subPic) != kOk) return kSyntaxError;
    if (vcl && SkipSubLayerHrd(bits, cpbCountMinus1 + 1, subPic) != kOk) return kSyntaxError;
  }
  return kOk;
}

// Skips the VUI and keeps none of it. The optional parts must be visited in stream order, since a
// wrong length in one misplaces the rest.
int SkipVui(HevcBitReader& bits, int maxSubLayers) {
  // Only the code 255 is followed by an explicit 16-bit width and 16-bit height; other codes name
  // a preset ratio.
  if (bits.ReadFlag() && bits.Read(8) == 255) bits.Skip(32);  // aspect ratio
  if (bits.ReadFlag()) bits.Skip(1);                          // overscan
  if (bits.ReadFlag()) {                                      // video signal type
    bits.Skip(4);
    if (bits.ReadFlag()) bits.Skip(24);
  }
  if (bits.ReadFlag()) {  // chroma location
    bits.ReadUe();
    bits.ReadUe();
  }
  bits.Skip(3);  // neutral chroma, field_seq_flag, frame field info
  // The four offsets of the default display window.
  if (bits.ReadFlag()) {
    for (int i = 0; i < 4; ++i) bits.ReadUe();
  }
  if (bits.ReadFlag()) {  // timing
    bits.Skip(64);
    if (bits.ReadFlag()) bits.ReadUe();
    if (bits.ReadFlag() && SkipHrd(bits, true, maxSubLayers) != kOk) return kSyntaxError;
  }
  if (bits.ReadFlag()) {  // bitstream restriction
    bits.Skip(3);
    for (int i = 0; i < 5; ++i) bits.ReadUe();
  }
  return bits.Overrun() ? kSyntaxError : kOk;
}

// The part of the sequence parameter set that the probe reads too, up to the sub-layer ordering.
struct SpsHead {
  int maxSubLayers;
  int chromaFormat;
  int width, height;
  int confWin[4];
  int bitDepthLuma, bitDepthChroma;
  int log2MaxPocLsb;
};

// Fills `head` with values that are not yet checked against the decoder's limits, so that the
// probe can judge a stream that HevcDec_ParseSps would refuse. Of `sps` it sets only the two ids.
int ParseSpsHead(HevcBitReader& bits, HevcSps& sps, SpsHead& head, bool probe) {
  sps.vpsId = static_cast<int>(bits.Read(4));
  head.maxSubLayers = static_cast<int>(bits.Read(3)) + 1;
  // The arrays in HevcSps have kMaxSubLayers entries. The probe may go on with up to 8 sub-layers
  // because ParseOrdering guards its own stores.
  if (!probe && head.maxSubLayers > kMaxSubLayers) return kSyntaxError;
  bits.Skip(1);
  HevcDec_ParseProfileTierLevel(bits, head.maxSubLayers);
  uint32_t id, chroma, width, height;
  if (!bits.ReadUe(id, 15) || !bits.ReadUe(chroma, 3)) return kSyntaxError;
  sps.id = static_cast<int>(id);
  head.chromaFormat = static_cast<int>(chroma);
  // The separate colour plane flag exists only for 4:4:4.
  if (chroma == 3) bits.Skip(1);
  if (!bits.ReadUe(width, 1 << 16) || !bits.ReadUe(height, 1 << 16)) return kSyntaxError;
  head.width = static_cast<int>(width);
  head.height = static_cast<int>(height);
  std::fill_n(head.confWin, 4, 0);
  if (bits.ReadFlag()) {
    for (int& offset : head.confWin) {
      uint32_t value;
      if (!bits.ReadUe(value, 1 << 16)) return kSyntaxError;
      // Offsets are coded in chroma units, and 4:2:0 has two luma samples per unit in both
      // directions. A coded bottom offset of 4 turns 1088 rows into 1080. Both callers reject
      // other chroma formats, so the fixed factor holds for what they accept.
      offset = 2 * static_cast<int>(value);
    }
  }
  uint32_t luma, chromaDepth, pocLsb;
  if (!bits.ReadUe(luma, 16) || !bits.ReadUe(chromaDepth, 16)) return kSyntaxError;
  head.bitDepthLuma = static_cast<int>(luma) + 8;
  head.bitDepthChroma = static_cast<int>(chromaDepth) + 8;
  if (!bits.ReadUe(pocLsb, 12)) return kSyntaxError;
  head.log2MaxPocLsb = static_cast<int>(pocLsb) + 4;
  return kOk;
}

// Reads the sub-layer ordering info; the last sub-layer's values end up in every entry.
int ParseOrdering(HevcBitReader& bits, int subLayers, int* maxDec, int* maxReorder, bool probe) {
  const bool present = bits.ReadFlag();
  int lastDec = 0, lastReorder = 0;
  // Without the flag just one triple is coded, and it belongs to the highest sub-layer.
  for (int i = present ? 0 : subLayers - 1; i < subLayers; ++i) {
    uint32_t dec, reorder;
    if (!bits.ReadUe(dec, kMaxDpbPictures - 1) || !bits.ReadUe(reorder, kMaxDpbPictures - 1)) {
      return kSyntaxError;
    }
    bits.ReadUe();
    lastDec = static_cast<int>(dec) + 1;
    lastReorder = static_cast<int>(reorder);
    if (lastReorder >= lastDec) {
      if (probe) return kSyntaxError;
      // Raises the buffer count instead of failing when it cannot hold the reordered pictures:
      // reorder 4 with a count of 3 gives 5. Since reorder is at most 15, the count stays within
      // kMaxDpbPictures.
      lastDec = lastReorder + 1;
    }
    // A probe can have more sub-layers than the output arrays have entries; the surplus is parsed
    // but not stored.
    if (i < kMaxSubLayers) {
      maxDec[i] = lastDec;
      maxReorder[i] = lastReorder;
    }
  }
  for (int i = 0; i < std::min(subLayers, kMaxSubLayers); ++i) {
    if (!present) {
      maxDec[i] = lastDec;
      maxReorder[i] = lastReorder;
    }
  }
  return lastDec;
}

}  // namespace

// Expects 1, 2 or 3; any other value gets the 8 x 8 table. Entries hold x in the low and y in the
// high nibble, so the 4 x 4 scan begins 0, 16, 1.
const uint8_t* DiagonalScan(int log2Size) {
  return log2Size == 1 ? kDiag2.data() : log2Size == 2 ? kDiag4.data() : kDiag8.data();
}

// Keeps just the id and the sub-layer count; the rest is walked to check that it is well formed
// and complete.
int HevcDec_ParseVps(HevcBitReader& bits, HevcVps& vps) {
  vps.id = static_cast<int>(bits.Read(4));
  if (vps.id >= kMaxVpsIds) return kSyntaxError;
  if (bits.Read(2) != 3) return kSyntaxError;
  bits.Skip(6);
  vps.maxSubLayers = static_cast<int>(bits.Read(3)) + 1;
  if (vps.maxSubLayers > kMaxSubLayers) return kSyntaxError;
  bits.Skip(17);
  HevcDec_ParseProfileTierLevel(bits, vps.maxSubLayers);
  // The ordering values are dropped. Passing true selects the strict mode, so a reorder count that
  // does not fit the buffer count fails here instead of being corrected.
  int maxDec[kMaxSubLayers], maxReorder[kMaxSubLayers];
  if (ParseOrdering(bits, vps.maxSubLayers, maxDec, maxReorder, true) < 0) return kSyntaxError;
  const int maxLayerId = static_cast<int>(bits.Read(6));
  uint32_t numLayerSets;
  if (!bits.ReadUe(numLayerSets, 1023)) return kSyntaxError;
  // The coded number leaves out the first layer set, whose flags are not sent. Every further set
  // has one flag per layer id from 0 to maxLayerId.
  bits.Skip(static_cast<size_t>(numLayerSets) * (maxLayerId + 1));
  if (bits.ReadFlag()) {
    bits.Skip(64);
    if (bits.ReadFlag()) bits.ReadUe();
    uint32_t numHrd;
    if (!bits.ReadUe(numHrd, numLayerSets + 1)) return kSyntaxError;
    for (uint32_t i = 0; i < numHrd; ++i) {
      bits.ReadUe();
      // The first HRD structure has the common part without a flag; testing i first avoids reading
      // a bit that is not there.
      const bool common = i == 0 || bits.ReadFlag();
      if (SkipHrd(bits, common, vps.maxSubLayers) != kOk) return kSyntaxError;
    }
  }
  return bits.Overrun() ? kSyntaxError : kOk;
}

// Reads one set, either explicitly or predicted from an earlier one. In `target` the negative
// deltas come first, then the positive ones, each group ordered by growing distance from the
// current picture. `sets` must already hold the entries before `index`.
int HevcDec_ParseStRefPicSet(HevcBitReader& bits, const HevcStRps* sets, int index, int numSets,
                             bool inSliceHeader, HevcStRps& target) {
  // Set 0 has no predecessor, so its flag is not coded. This also keeps index - 1 below from
  // wrapping around.
  const bool predict = index != 0 && bits.ReadFlag();
  if (predict) {
    uint32_t deltaIdxMinus1 = 0;
    // Only a slice header may choose how far back the reference lies; within the sequence set it
    // is the entry just before. The bound keeps the array index at 0 or above.
    if (inSliceHeader && !bits.ReadUe(deltaIdxMinus1, static_cast<uint32_t>(index) - 1)) {
      return kSyntaxError;
    }
    const HevcStRps& ref = sets[index - (static_cast<int>(deltaIdxMinus1) + 1)];
    const bool sign = bits.ReadFlag();
    uint32_t absMinus1;
    if (!bits.ReadUe(absMinus1, (1u << 15) - 1)) return kSyntaxError;
    const int deltaRps = (1 - 2 * sign) * (static_cast<int>(absMinus1) + 1);
    uint8_t used[kMaxDeltaPocs * 2 + 2], useDelta[kMaxDeltaPocs * 2 + 2];
    // Runs one step past the reference's deltas: the extra entry stands for the reference set's
    // own picture, whose delta is deltaRps itself.
    for (int j = 0; j <= ref.numDeltaPocs; ++j) {
      used[j] = bits.ReadFlag();
      // A picture used by the current one is necessarily kept, so the second flag is coded only
      // when the first is 0.
      useDelta[j] = used[j] ? 1 : bits.ReadFlag();
    }
    // H.265 (7-61) and (7-62).
    const int refNeg = ref.numNegativePics;
    const int refPos = ref.numDeltaPocs - refNeg;
    int32_t s0[kMaxDeltaPocs * 2 + 2], s1[kMaxDeltaPocs * 2 + 2];
    uint8_t u0[kMaxDeltaPocs * 2 + 2], u1[kMaxDeltaPocs * 2 + 2];
    // Visiting the reference's positive deltas backwards, then deltaRps, then its negative ones
    // yields the new negatives nearest first. With reference deltas -1, -3, 2, deltaRps -1 and all
    // entries kept, this gives -1, -2, -4, and the mirrored pass below gives 1. A sum of 0 would
    // be the current picture and enters neither list.
    int i = 0;
    for (int j = refPos - 1; j >= 0; --j) {
      const int d = ref.deltaPoc[refNeg + j] + deltaRps;
      if (d < 0 && useDelta[refNeg + j]) s0[i] = d, u0[i++] = used[refNeg + j];
    }
    if (deltaRps < 0 && useDelta[ref.numDeltaPocs])
      s0[i] = deltaRps, u0[i++] = used[ref.numDeltaPocs];
    for (int j = 0; j < refNeg; ++j) {
      const int d = ref.deltaPoc[j] + deltaRps;
      if (d < 0 && useDelta[j]) s0[i] = d, u0[i++] = used[j];
    }
    const int numNeg = i;
    i = 0;
    for (int j = refNeg - 1; j >= 0; --j) {
      const int d = ref.deltaPoc[j] + deltaRps;
      if (d > 0 && useDelta[j]) s1[i] = d, u1[i++] = used[j];
    }
    if (deltaRps > 0 && useDelta[ref.numDeltaPocs])
      s1[i] = deltaRps, u1[i++] = used[ref.numDeltaPocs];
    for (int j = 0; j < refPos; ++j) {
      const int d = ref.deltaPoc[refNeg + j] + deltaRps;
      if (d > 0 && useDelta[refNeg + j]) s1[i] = d, u1[i++] = used[refNeg + j];
    }
    const int numPos = i;
    // The extra entry can make the set one longer than its reference, so the total is limited
    // before anything is copied to `target`. This also bounds the local arrays when the result
    // later serves as a reference.
    if (numNeg + numPos > 2 * kMaxDeltaPocs) return kSyntaxError;
    target.numNegativePics = numNeg;
    target.numDeltaPocs = numNeg + numPos;
    for (int k = 0; k < numNeg; ++k) target.deltaPoc[k] = s0[k], target.usedByCurrPic[k] = u0[k];
    for (int k = 0; k < numPos; ++k) {
      target.deltaPoc[numNeg + k] = s1[k];
      target.usedByCurrPic[numNeg + k] = u1[k];
    }
  } else {
    uint32_t numNeg, numPos;
    if (!bits.ReadUe(numNeg, kMaxDeltaPocs - 1) || !bits.ReadUe(numPos, kMaxDeltaPocs - 1)) {
      return kSyntaxError;
    }
    target.numNegativePics = static_cast<int>(numNeg);
    target.numDeltaPocs = static_cast<int>(numNeg + numPos);
    int poc = 0;
    for (uint32_t k = 0; k < numNeg; ++k) {
      uint32_t delta;
      if (!bits.ReadUe(delta, 1 << 15)) return kSyntaxError;
      // Distances accumulate and are coded minus 1, so the deltas are strictly monotonic and never
      // 0. Coded 0 and 1 become -1 and -3.
      poc -= static_cast<int>(delta) + 1;
      target.deltaPoc[k] = poc;
      target.usedByCurrPic[k] = bits.ReadFlag();
    }
    poc = 0;
    for (uint32_t k = 0; k < numPos; ++k) {
      uint32_t delta;
      if (!bits.ReadUe(delta, 1 << 15)) return kSyntaxError;
      poc += static_cast<int>(delta) + 1;
      target.deltaPoc[numNeg + k] = poc;
      target.usedByCurrPic[numNeg + k] = bits.ReadFlag();
    }
  }
  (void)numSets;
  return bits.Overrun() ? kSyntaxError : kOk;
}

namespace {

// Coding and transform block sizes (H.265 7.3.2.2.1).
int ParseBlockSizes(HevcBitReader& bits, HevcSps& sps) {
  uint32_t minCb, diffCb, minTb, diffTb, depthInter, depthIntra;
  if (!bits.ReadUe(minCb, 3) || !bits.ReadUe(diffCb, 3) || !bits.ReadUe(minTb, 3) ||
      !bits.ReadUe(diffTb, 3) || !bits.ReadUe(depthInter, 4) || !bits.ReadUe(depthIntra, 4)) {
    return kSyntaxError;
  }
  sps.log2MinCbSize = static_cast<int>(minCb) + 3;
  sps.log2CtbSize = sps.log2MinCbSize + static_cast<int>(diffCb);
  sps.log2MinTbSize = static_cast<int>(minTb) + 2;
  sps.log2MaxTbSize = sps.log2MinTbSize + static_cast<int>(diffTb);
  sps.maxTransformHierarchyDepthInter = static_cast<int>(depthInter);
  sps.maxTransformHierarchyDepthIntra = static_cast<int>(depthIntra);
  // A transform block must be smaller than the smallest coding block, which guarantees
  // BuildTileTables a positive shift. CTBs are limited to 16, 32 or 64 samples and transforms to
  // 32.
  if (sps.log2MinTbSize >= sps.log2MinCbSize || sps.log2CtbSize < 4 || sps.log2CtbSize > 6 ||
      sps.log2MaxTbSize > std::min(sps.log2CtbSize, 5) ||
      sps.maxTransformHierarchyDepthInter > sps.log2CtbSize - sps.log2MinTbSize ||
      sps.maxTransformHierarchyDepthIntra > sps.log2CtbSize - sps.log2MinTbSize) {
    return kSyntaxError;
  }
  return kOk;
}

// Compares against bitDepth and the block sizes, so those must be set first.
int ParsePcm(HevcBitReader& bits, HevcSps& sps) {
  sps.pcmBitDepthY = static_cast<int>(bits.Read(4)) + 1;
  sps.pcmBitDepthC = static_cast<int>(bits.Read(4)) + 1;
  uint32_t minPcm, diffPcm;
  if (!bits.ReadUe(minPcm, 2) || !bits.ReadUe(diffPcm, 2)) return kSyntaxError;
  sps.log2MinPcmCbSize = static_cast<int>(minPcm) + 3;
  sps.log2MaxPcmCbSize = sps.log2MinPcmCbSize + static_cast<int>(diffPcm);
  if (sps.pcmBitDepthY > sps.bitDepth || sps.pcmBitDepthC > sps.bitDepth ||
      sps.log2MaxPcmCbSize > std::min(sps.log2CtbSize, 5) ||
      sps.log2MinPcmCbSize < sps.log2MinCbSize) {
    return kSyntaxError;
  }
  sps.pcmLoopFilterDisabled = bits.ReadFlag();
  return kOk;
}

// The short-term sets and the long-term candidates.
int ParseReferenceSets(HevcBitReader& bits, HevcSps& sps) {
  uint32_t numStRps;
  if (!bits.ReadUe(numStRps, kMaxStRps)) return kSyntaxError;
  sps.numStRps = static_cast<int>(numStRps);
  for (int i = 0; i < sps.numStRps; ++i) {
    // Entries are parsed in place and in order, since set i may be predicted from set i - 1.
    if (HevcDec_ParseStRefPicSet(bits, sps.stRps, i, sps.numStRps, false, sps.stRps[i]) != kOk) {
      return kSyntaxError;
    }
  }
  sps.longTermRefPicsPresent = bits.ReadFlag();
  if (sps.longTermRefPicsPresent) {
    uint32_t numLt;
    if (!bits.ReadUe(numLt, kMaxLtSps)) return kSyntaxError;
    sps.numLongTermRefPicsSps = static_cast<int>(numLt);
    for (int i = 0; i < sps.numLongTermRefPicsSps; ++i) {
      sps.ltRefPicPocLsbSps[i] = static_cast<int>(bits.Read(sps.log2MaxPocLsb));
      sps.usedByCurrPicLtSps[i] = bits.ReadFlag();
    }
  }
  return kOk;
}

// Checks the picture size against the create-time limits and derives the sizes in blocks.
int DeriveSizes(HevcSps& sps, int maxWidth, int maxHeight, int minLog2Ctb) {
  const int minCbSize = 1 << sps.log2MinCbSize;
  if (sps.width == 0 || sps.height == 0 || sps.width % minCbSize || sps.height % minCbSize ||
      sps.width > maxWidth || sps.height > maxHeight || sps.log2CtbSize < minLog2Ctb) {
    return kSyntaxError;
  }
  // A cropping window that leaves no samples is dropped and the whole picture is kept, instead of
  // refusing the set.
  if (sps.confWin[0] + sps.confWin[1] >= sps.width ||
      sps.confWin[2] + sps.confWin[3] >= sps.height) {
    std::fill_n(sps.confWin, 4, 0);
  }
  const int ctb = 1 << sps.log2CtbSize;
  // Rounds up because the last CTB may reach past the picture: 1920 x 1080 with 64-sample CTBs is
  // 30 x 17, or 510 CTBs. Minimum coding blocks need no rounding, as the size was checked to be a
  // multiple.
  sps.widthInCtbs = DivideRoundingUp(sps.width, ctb);
  sps.heightInCtbs = DivideRoundingUp(sps.height, ctb);
  sps.sizeInCtbs = sps.widthInCtbs * sps.heightInCtbs;
  sps.widthInMinCbs = sps.width >> sps.log2MinCbSize;
  sps.heightInMinCbs = sps.height >> sps.log2MinCbSize;
  sps.widthIn4 = sps.width >> 2;
  sps.heightIn4 = sps.height >> 2;
  // Extends the QP range downwards by 6 per extra bit: 0 for 8-bit video and 12 for 10-bit.
  sps.qpBdOffset = 6 * (sps.bitDepth - 8);
  return kOk;
}

}  // namespace

// Returns kUnsupported for formats outside the decoder's range and kSyntaxError for sets that are
// malformed, refer to an unknown video set or break a size limit.
int HevcDec_ParseSps(HevcBitReader& bits, HevcSps& sps, const HevcVps* vpsTable,
                     const bool* vpsStored, int maxWidth, int maxHeight, int minLog2Ctb,
                     int maxBitDepth) {
  SpsHead head;
  if (ParseSpsHead(bits, sps, head, false) != kOk) return kSyntaxError;
  // The 4-bit id can reach 15, so the range test has to come before the array access.
  if (sps.vpsId >= kMaxVpsIds || !vpsStored[sps.vpsId]) return kSyntaxError;
  (void)vpsTable;
  if (sps.id >= kMaxSpsIds) return kSyntaxError;
  if (head.chromaFormat != 1) return kUnsupported;
  sps.maxSubLayers = head.maxSubLayers;
  sps.width = head.width;
  sps.height = head.height;
  std::copy_n(head.confWin, 4, sps.confWin);
  // One bitDepth field serves luma and chroma, so unequal depths cannot be represented.
  if (head.bitDepthLuma != head.bitDepthChroma) return kSyntaxError;
  if (head.bitDepthLuma > 10) return kUnsupported;
  // Planes are sized for the create-time sample width.
  if (head.bitDepthLuma > maxBitDepth) return kUnsupported;
  sps.bitDepth = head.bitDepthLuma;
  sps.log2MaxPocLsb = head.log2MaxPocLsb;
  if (ParseOrdering(bits, sps.maxSubLayers, sps.maxDecPicBuffering, sps.maxNumReorder, false) < 0) {
    return kSyntaxError;
  }
  if (ParseBlockSizes(bits, sps) != kOk) return kSyntaxError;
  sps.scalingListEnabled = bits.ReadFlag();
  if (sps.scalingListEnabled) {
    SetDefaultScalingLists(sps.scaling);
    // With the flag at 0 the defaults just set remain in force.
    if (bits.ReadFlag() && ParseScalingListData(bits, sps.scaling) != kOk) return kSyntaxError;
  }
  sps.ampEnabled = bits.ReadFlag();
  sps.saoEnabled = bits.ReadFlag();
  sps.pcmEnabled = bits.ReadFlag();
  if (sps.pcmEnabled && ParsePcm(bits, sps) != kOk) return kSyntaxError;
  if (ParseReferenceSets(bits, sps) != kOk) return kSyntaxError;
  sps.temporalMvpEnabled = bits.ReadFlag();
  sps.strongIntraSmoothing = bits.ReadFlag();
  if (bits.ReadFlag() && SkipVui(bits, sps.maxSubLayers) != kOk) return kSyntaxError;
  if (bits.Overrun()) return kSyntaxError;
  return DeriveSizes(sps, maxWidth, maxHeight, minLog2Ctb);
}

namespace {

// The tile grid of a picture parameter set (H.265 7.3.2.3.1); BuildTileTables checks it
// against the picture.
int ParseTiles(HevcBitReader& bits, HevcPps& pps) {
  uint32_t columns, rows;
  if (!bits.ReadUe(columns, kMaxTileColumns - 1) || !bits.ReadUe(rows, kMaxTileRows - 1)) {
    return kSyntaxError;
  }
  pps.numTileColumns = static_cast<int>(columns) + 1;
  pps.numTileRows = static_cast<int>(rows) + 1;
  pps.uniformSpacing = bits.ReadFlag();
  if (!pps.uniformSpacing) {
    for (int i = 0; i < pps.numTileColumns - 1; ++i) {
      uint32_t value;
      if (!bits.ReadUe(value, 1023)) return kSyntaxError;
      pps.columnWidth[i] = static_cast<int>(value) + 1;
    }
    for (int i = 0; i < pps.numTileRows - 1; ++i) {
      uint32_t value;
      if (!bits.ReadUe(value, 1023)) return kSyntaxError;
      pps.rowHeight[i] = static_cast<int>(value) + 1;
    }
  }
  return kOk;
}

}  // namespace

// The sequence set must already be stored, but its contents are not consulted; cross-checks wait
// for BuildTileTables. Fields behind a flag that is 0, such as diffCuQpDeltaDepth, keep the value
// the struct came in with unless a default is set below.
int HevcDec_ParsePps(HevcBitReader& bits, HevcPps& pps, const bool* spsStored) {
  uint32_t id, spsId;
  if (!bits.ReadUe(id, kMaxPpsIds - 1) || !bits.ReadUe(spsId, kMaxSpsIds - 1)) return kSyntaxError;
  if (!spsStored[spsId]) return kSyntaxError;
  pps.id = static_cast<int>(id);
  pps.spsId = static_cast<int>(spsId);
  pps.dependentSliceSegmentsEnabled = bits.ReadFlag();
  pps.outputFlagPresent = bits.ReadFlag();
  pps.numExtraSliceHeaderBits = static_cast<int>(bits.Read(3));
  pps.signDataHiding = bits.ReadFlag();
  pps.cabacInitPresent = bits.ReadFlag();
  uint32_t ref0, ref1;
  if (!bits.ReadUe(ref0, 14) || !bits.ReadUe(ref1, 14)) return kSyntaxError;
  pps.numRefIdxDefault[0] = static_cast<int>(ref0) + 1;
  pps.numRefIdxDefault[1] = static_cast<int>(ref1) + 1;
  int initQpMinus26;
  // The lower bound depends on the bit depth; the slice header checks the sum.
  if (!bits.ReadSe(initQpMinus26, -26 - 12, 25)) return kSyntaxError;
  pps.initQp = 26 + initQpMinus26;
  pps.constrainedIntraPred = bits.ReadFlag();
  pps.transformSkipEnabled = bits.ReadFlag();
  pps.cuQpDeltaEnabled = bits.ReadFlag();
  if (pps.cuQpDeltaEnabled) {
    uint32_t depth;
    if (!bits.ReadUe(depth, 3)) return kSyntaxError;
    pps.diffCuQpDeltaDepth = static_cast<int>(depth);
  }
  if (!bits.ReadSe(pps.cbQpOffset, -12, 12) || !bits.ReadSe(pps.crQpOffset, -12, 12)) {
    return kSyntaxError;
  }
  pps.sliceChromaQpOffsetsPresent = bits.ReadFlag();
  pps.weightedPred = bits.ReadFlag();
  pps.weightedBipred = bits.ReadFlag();
  pps.transquantBypassEnabled = bits.ReadFlag();
  pps.tilesEnabled = bits.ReadFlag();
  pps.entropyCodingSync = bits.ReadFlag();
  // Without tiles the picture is a single uniform tile, so BuildTileTables needs no special case.
  pps.numTileColumns = pps.numTileRows = 1;
  pps.uniformSpacing = true;
  pps.loopFilterAcrossTiles = true;
  if (pps.tilesEnabled) {
    if (ParseTiles(bits, pps) != kOk) return kSyntaxError;
    pps.loopFilterAcrossTiles = bits.ReadFlag();
  }
  // Tiles together with wavefronts are not decoded.
  if (pps.tilesEnabled && pps.entropyCodingSync) return kSyntaxError;
  pps.loopFilterAcrossSlices = bits.ReadFlag();
  if (bits.ReadFlag()) {
    pps.deblockingOverrideEnabled = bits.ReadFlag();
    pps.deblockingDisabled = bits.ReadFlag();
    if (!pps.deblockingDisabled) {
      if (!bits.ReadSe(pps.betaOffsetDiv2, -6, 6) || !bits.ReadSe(pps.tcOffsetDiv2, -6, 6)) {
        return kSyntaxError;
      }
    }
  }
  pps.scalingListPresent = bits.ReadFlag();
  if (pps.scalingListPresent) {
    // Unlike the sequence set, the picture set has no second flag: when its lists are present, the
    // list data always follows.
    SetDefaultScalingLists(pps.scaling);
    if (ParseScalingListData(bits, pps.scaling) != kOk) return kSyntaxError;
  }
  pps.listsModificationPresent = bits.ReadFlag();
  uint32_t parMrg;
  if (!bits.ReadUe(parMrg, 4)) return kSyntaxError;
  // Yields 2 to 6, that is 4 to 64 samples; BuildTileTables rejects a level above the CTB size.
  pps.log2ParMrgLevel = static_cast<int>(parMrg) + 2;
  pps.sliceHeaderExtensionPresent = bits.ReadFlag();
  return bits.Overrun() ? kSyntaxError : kOk;
}

// Checks that the picture set fits the sequence set, then fills the tables in dependent order:
// tile boundaries, CTB address conversions, tile ids, z-scan addresses. The pointers in `t` must
// already refer to memory large enough for this picture.
int BuildTileTables(const HevcSps& sps, const HevcPps& pps, TileTables& t) {
  const int w = sps.widthInCtbs, h = sps.heightInCtbs;
  if (pps.numTileColumns > w || pps.numTileRows > h) return kSyntaxError;
  if (pps.log2ParMrgLevel > sps.log2CtbSize) return kSyntaxError;
  if (pps.diffCuQpDeltaDepth > sps.log2CtbSize - sps.log2MinCbSize) return kSyntaxError;
  if (pps.initQp < -sps.qpBdOffset) return kSyntaxError;
  t.numColumns = pps.numTileColumns;
  t.numRows = pps.numTileRows;
  t.colBd[0] = t.rowBd[0] = 0;
  int sum = 0;
  for (int i = 0; i < t.numColumns; ++i) {
    int width;
    if (pps.uniformSpacing) {
      // Taking differences of rounded-down boundaries spreads the remainder: 10 CTBs in 3 columns
      // become 3, 3 and 4. With no more columns than CTBs, none is empty.
      width = (i + 1) * w / t.numColumns - i * w / t.numColumns;
    } else if (i < t.numColumns - 1) {
      width = pps.columnWidth[i];
    } else {
      // The last column takes what is left; if the explicit widths already use up the picture,
      // this is 0 or less and the set is refused.
      width = w - sum;
    }
    if (width <= 0) return kSyntaxError;
    sum += width;
    t.colBd[i + 1] = sum;
  }
  if (sum != w) return kSyntaxError;
  sum = 0;
  for (int j = 0; j < t.numRows; ++j) {
    int height;
    if (pps.uniformSpacing) {
      height = (j + 1) * h / t.numRows - j * h / t.numRows;
    } else if (j < t.numRows - 1) {
      height = pps.rowHeight[j];
    } else {
      height = h - sum;
    }
    if (height <= 0) return kSyntaxError;
    sum += height;
    t.rowBd[j + 1] = sum;
  }
  if (sum != h) return kSyntaxError;
  for (int rs = 0; rs < w * h; ++rs) {
    const int x = rs % w, y = rs / w;
    // The searches end because the last boundaries equal w and h.
    int tileX = 0, tileY = 0;
    while (x >= t.colBd[tileX + 1]) ++tileX;
    while (y >= t.rowBd[tileY + 1]) ++tileY;
    // Counts the CTBs before this one in tile scan: tiles to the left in the same tile row, whole
    // tile rows above, then the position inside the tile. In a 4 x 2 picture with two columns of
    // 2, raster address 2 becomes 4 and address 5 becomes 3.
    int ts = 0;
    for (int i = 0; i < tileX; ++i)
      ts += (t.rowBd[tileY + 1] - t.rowBd[tileY]) * (t.colBd[i + 1] - t.colBd[i]);
    for (int j = 0; j < tileY; ++j) ts += w * (t.rowBd[j + 1] - t.rowBd[j]);
    ts += (y - t.rowBd[tileY]) * (t.colBd[tileX + 1] - t.colBd[tileX]) + x - t.colBd[tileX];
    t.ctbAddrRsToTs[rs] = ts;
    t.ctbAddrTsToRs[ts] = rs;
  }
  // The address one past the last CTB maps to itself, so an end position can be converted like any
  // other.
  t.ctbAddrRsToTs[w * h] = w * h;
  t.ctbAddrTsToRs[w * h] = w * h;
  // Tiles are numbered row by row, and the ids are stored by tile-scan address, which is why the
  // conversion table must be complete here.
  int tile = 0;
  for (int j = 0; j < t.numRows; ++j) {
    for (int i = 0; i < t.numColumns; ++i, ++tile) {
      for (int y = t.rowBd[j]; y < t.rowBd[j + 1]; ++y) {
        for (int x = t.colBd[i]; x < t.colBd[i + 1]; ++x)
          t.tileId[t.ctbAddrRsToTs[y * w + x]] = tile;
      }
    }
  }
  // The grid is in minimum transform blocks and covers whole CTBs, so it can extend past the
  // picture edge.
  const int shift = sps.log2CtbSize - sps.log2MinTbSize;
  const int widthInTbs = w << shift, heightInTbs = h << shift;
  for (int y = 0; y < heightInTbs; ++y) {
    for (int x = 0; x < widthInTbs; ++x) {
      const int ctbRs = (y >> shift) * w + (x >> shift);
      int value = t.ctbAddrRsToTs[ctbRs] << (2 * shift);
      // The CTB's tile-scan address forms the high bits; the bits of x and y are interleaved below
      // it, y above x. With shift 2, x = 3 and y = 1 inside the CTB give 7.
      for (int i = 0; i < shift; ++i) {
        const int m = 1 << i;
        value += (m & x ? m * m : 0) + (m & y ? 2 * m * m : 0);
      }
      t.minTbAddrZs[y * widthInTbs + x] = value;
    }
  }
  return kOk;
}

// Returns 1 when the stream can be described, 0 when it cannot be used, and a stream error when
// the cropping window exceeds the picture. `info.ext` must point to a HevcStreamInfoExt. Width and
// height are written only on success, though some `ext` fields are set earlier.
int HevcDec_ProbeSps(HevcBitReader& bits, CodecStreamInfo& info) {
  auto* ext = static_cast<HevcStreamInfoExt*>(info.ext);
  HevcSps sps{};
  SpsHead head;
  ext->highBitDepth = 0;
  if (ParseSpsHead(bits, sps, head, true) != kOk) return 0;
  // Set before the format checks, so the caller learns of high bit depth even when the probe
  // returns 0, as with 12-bit video.
  if (head.bitDepthLuma == head.bitDepthChroma && head.bitDepthLuma > 8) ext->highBitDepth = 1;
  if (head.bitDepthLuma != head.bitDepthChroma || head.chromaFormat != 1 ||
      head.bitDepthLuma > 10) {
    return 0;
  }
  int maxDec[kMaxSubLayers], maxReorder[kMaxSubLayers];
  const int lastDec = ParseOrdering(bits, head.maxSubLayers, maxDec, maxReorder, true);
  if (lastDec < 0) return 0;
  ext->maxDpb = static_cast<uint32_t>(std::max(1, lastDec));
  uint32_t minCb, diffCb, minTb;
  if (!bits.ReadUe(minCb, 3) || !bits.ReadUe(diffCb, 3) || !bits.ReadUe(minTb, 3)) return 0;
  // Compares the log2 sizes: the smallest transform must be below the smallest coding block, and
  // CTBs may not exceed 64 samples.
  if (minTb + 2 >= minCb + 3 || minCb + diffCb + 3 > 6) return 0;
  if (bits.Overrun()) return 0;
  if (head.width < head.confWin[0] + head.confWin[1] ||
      head.height < head.confWin[2] + head.confWin[3]) {
    return static_cast<int>(CODEC_E_STREAM);
  }
  if (head.width == 0 || head.height == 0) return 0;
  info.width = static_cast<uint32_t>(head.width);
  info.height = static_cast<uint32_t>(head.height);
  ext->log2CtbSize = minCb + diffCb + 3;
  ext->left = static_cast<uint32_t>(head.confWin[0]);
  ext->right = static_cast<uint32_t>(head.confWin[1]);
  ext->top = static_cast<uint32_t>(head.confWin[2]);
  ext->bottom = static_cast<uint32_t>(head.confWin[3]);
  return 1;
}

// Checks only that both ids are in range; whether the sequence set has been stored is not
// examined. Failure returns the negative kSyntaxError, not 0.
int HevcDec_ProbePps(HevcBitReader& bits, CodecStreamInfo& info) {
  auto* ext = static_cast<HevcStreamInfoExt*>(info.ext);
  uint32_t id, spsId;
  if (!bits.ReadUe(id, kMaxPpsIds - 1) || !bits.ReadUe(spsId, kMaxSpsIds - 1)) return kSyntaxError;
  ext->threadingFlag = 0;
  return 1;
}

}  // namespace zorik::hevc
