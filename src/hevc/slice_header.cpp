// The slice segment header (H.265 7.3.6.1), picture order count (8.3.1) and the activation of
// parameter sets.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Turns the bits at the front of a slice segment into in.sliceHeader and, at a picture's first
// segment, copies the parameter sets it names into the instance. HevcDec_ParseSliceHeader drives
// the rest: activation first, since the width and presence of later fields depend on the sets,
// then the independent part, then the entry points. The helpers read from one shared bit reader,
// so their call order is the bitstream order and a skipped or extra read shifts everything after
// it. The header object persists between segments, which is how a dependent segment inherits its
// slice's values. A failure is returned as kSyntaxError and may leave the header partly
// overwritten.
constexpr int kSliceB = 0, kSliceP = 1, kSliceI = 2;

// The bits needed to tell `value` choices apart: 5 gives bit_width(4) = 3, 8 gives 3 and 9 gives
// 4. Zero or one choice needs no bits, and the early return also keeps 0 from wrapping in the
// subtraction.
int CeilLog2(uint32_t value) { return value <= 1 ? 0 : std::bit_width(value - 1); }

bool IsIdr(int type) { return type == 19 || type == 20; }
bool IsBla(int type) { return type >= 16 && type <= 18; }
// Covers the IDR and BLA types above as well as CRA (21) and the two reserved types 22 and 23.
bool IsIrap(int type) { return type >= 16 && type <= 23; }

// Expands the coded lists, at most 8 x 8 entries each, into full matrices in raster order for the
// four transform sizes. Lists in the picture parameter set take precedence over those of the
// sequence.
void BuildScalingFactors(HevcInstance& in) {
  const HevcScalingLists& lists = in.pps.scalingListPresent ? in.pps.scaling : in.sps.scaling;
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    const int size = 4 << sizeId;
    // How many samples one coded entry spans in each direction: 1 for 4 x 4 and 8 x 8, 2 for 16 x
    // 16 and 4 for 32 x 32.
    const int ratio = sizeId == 0 ? 1 : size / 8;
    const uint8_t* scan = DiagonalScan(sizeId == 0 ? 2 : 3);
    const int coded = sizeId == 0 ? 4 : 8;
    for (int m = 0; m < 6; ++m) {
      // The 32 x 32 size takes its six matrices from two lists: the first serves matrices 0 to 2,
      // the second 3 to 5.
      const int source = sizeId == 3 ? (m < 3 ? 0 : 1) : m;
      uint8_t* factor = in.scalingFactor[sizeId][m];
      for (int i = 0; i < coded * coded; ++i) {
        // A scan entry packs x in its low four bits and y in its high four. With ratio 2, an entry
        // at x = 3, y = 1 fills columns 6 and 7 of rows 2 and 3.
        const int x = scan[i] & 15, y = scan[i] >> 4;
        for (int dy = 0; dy < ratio; ++dy) {
          for (int dx = 0; dx < ratio; ++dx) {
            factor[(y * ratio + dy) * size + x * ratio + dx] = lists.lists[sizeId][source][i];
          }
        }
      }
      // The two larger sizes code their DC factor separately. It must be written after the loop,
      // which has just put the replicated first entry in this place.
      if (sizeId >= 2) factor[0] = lists.dc[sizeId][source];
    }
  }
}

// Puts the picture parameter set `ppsId` and its sequence parameter set in force for a new
// picture. Sets whose contents did not change since they were last in force change nothing.
int HevcDec_ActivateSps(HevcInstance& in, int ppsId) {
  ParameterSetStore& store = *in.store;
  if (ppsId >= kMaxPpsIds || !store.ppsStored[ppsId]) return kSyntaxError;
  const int spsId = store.pps[ppsId].spsId;
  if (!store.spsStored[spsId]) return kSyntaxError;
  // Frame threads keep their own copies, so the sequence tells a new set from an instance's
  // first picture.
  SequenceState& seq = *in.seq;
  // A changed generation under the same id counts as a new set. Recording id and generation in the
  // shared state keeps another instance that meets the same set later from beginning the sequence
  // again.
  if (!seq.haveSps || seq.spsId != spsId || seq.spsGeneration != store.spsGeneration[spsId]) {
    seq.BeginSequence();
    seq.haveSps = true;
    seq.spsId = spsId;
    seq.spsGeneration = store.spsGeneration[spsId];
  }
  const bool spsChanged = !in.haveActive || in.activeSpsId != spsId ||
                          in.activeSpsGeneration != store.spsGeneration[spsId];
  // A new sequence set forces the picture set to be taken again too, because the tile tables and
  // scaling factors are derived from both.
  const bool ppsChanged =
      spsChanged || in.activePpsId != ppsId || in.activePpsGeneration != store.ppsGeneration[ppsId];
  if (!ppsChanged) return kOk;
  // Cleared before anything is overwritten, so that a failure below leaves no set in force: later
  // segments of the picture are then refused, and the next activation rebuilds everything.
  in.haveActive = false;
  if (spsChanged) {
    // Must be evaluated before the copy replaces the old depth. A depth of zero means no set has
    // been copied yet, so the function tables still need their first setup.
    const bool depthChanged = !in.sps.bitDepth || in.sps.bitDepth != store.sps[spsId].bitDepth;
    std::memcpy(&in.sps, &store.sps[spsId], sizeof(HevcSps));
    if (depthChanged) {
      in.intra = HevcDec_InitIntraFuncs(in.sps.bitDepth, in.cpu);
      in.dsp = HevcDec_InitDspFuncs(in.sps.bitDepth, in.cpu);
      in.fetch = HevcDec_InitRefFetch(in.sps.bitDepth, in.cpu);
    }
  }
  std::memcpy(&in.pps, &store.pps[ppsId], sizeof(HevcPps));
  if (BuildTileTables(in.sps, in.pps, in.tiles) != kOk) return kSyntaxError;
  if (in.sps.scalingListEnabled) BuildScalingFactors(in);
  in.activeSpsId = spsId;
  in.activePpsId = ppsId;
  in.activeSpsGeneration = store.spsGeneration[spsId];
  in.activePpsGeneration = store.ppsGeneration[ppsId];
  in.haveActive = true;
  return kOk;
}

// Reads explicit weights for each active reference. An entry whose flag is clear gets weight 1 <<
// denominator and offset 0, which is the neutral weighting.
int ParsePredWeightTable(HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh) {
  uint32_t denom;
  if (!bits.ReadUe(denom, 7)) return kSyntaxError;
  sh.lumaLog2WeightDenom = static_cast<int>(denom);
  int deltaChroma;
  // The bounds keep the chroma denominator within 0 to 7, so the shifts by it below stay valid.
  if (!bits.ReadSe(deltaChroma, -sh.lumaLog2WeightDenom, 7 - sh.lumaLog2WeightDenom)) {
    return kSyntaxError;
  }
  sh.chromaLog2WeightDenom = sh.lumaLog2WeightDenom + deltaChroma;
  (void)in;
  for (int list = 0; list < (sh.sliceType == kSliceB ? 2 : 1); ++list) {
    const int n = sh.numRefIdxActive[list];
    uint8_t lumaFlags[kMaxRefs], chromaFlags[kMaxRefs];
    // All luma flags of a list come first, then all its chroma flags, and only then the values,
    // hence the two temporary arrays.
    for (int i = 0; i < n; ++i) lumaFlags[i] = bits.ReadFlag();
    for (int i = 0; i < n; ++i) chromaFlags[i] = bits.ReadFlag();
    for (int i = 0; i < n; ++i) {
      PredWeight& w = sh.weights[list][i];
      w.weight[0] = static_cast<int16_t>(1 << sh.lumaLog2WeightDenom);
      w.offset[0] = 0;
      if (lumaFlags[i]) {
        int delta, offset;
        if (!bits.ReadSe(delta, -128, 127) || !bits.ReadSe(offset, -128, 127)) return kSyntaxError;
        w.weight[0] = static_cast<int16_t>(w.weight[0] + delta);
        w.offset[0] = static_cast<int16_t>(offset);
      }
      for (int c = 1; c < 3; ++c) {
        w.weight[c] = static_cast<int16_t>(1 << sh.chromaLog2WeightDenom);
        w.offset[c] = 0;
        if (!chromaFlags[i]) continue;
        int delta, deltaOffset;
        if (!bits.ReadSe(delta, -128, 127) || !bits.ReadSe(deltaOffset, -512, 511)) {
          return kSyntaxError;
        }
        w.weight[c] = static_cast<int16_t>(w.weight[c] + delta);
        // The offset is coded relative to a prediction that keeps mid-grey 128 in place. With
        // denominator 6 and a delta of 10 the weight is 74, 128 * 74 >> 6 is 148, and the offset
        // becomes deltaOffset - 20 before clipping.
        const int offset = 128 + deltaOffset - ((128 * w.weight[c]) >> sh.chromaLog2WeightDenom);
        w.offset[c] = static_cast<int16_t>(Clip3(-128, 127, offset));
      }
    }
  }
  return bits.Overrun() ? kSyntaxError : kOk;
}

// The long-term pictures of the slice (7.3.6.1, 7-52), counting those the picture uses.
int ParseLongTermPictures(const HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh,
                          int& numPicTotalCurr) {
  // Needs in.picOrderCnt and sh.stRps of the current slice, so ParsePictureOrder calls it only
  // after setting both.
  const HevcSps& sps = in.sps;
  const int maxLsb = 1 << sps.log2MaxPocLsb;
  uint32_t numLtSps = 0, numLtPics;
  if (sps.numLongTermRefPicsSps > 0 &&
      !bits.ReadUe(numLtSps, static_cast<uint32_t>(sps.numLongTermRefPicsSps))) {
    return kSyntaxError;
  }
  if (!bits.ReadUe(numLtPics, kMaxRefs * 2 - numLtSps)) return kSyntaxError;
  // The set and the long-term pictures together must fit the buffers the decoder was made with.
  if (static_cast<int>(numLtSps + numLtPics) + sh.stRps->numDeltaPocs > in.geometry.maxDpb) {
    return kSyntaxError;
  }
  sh.numLongTerm = static_cast<int>(numLtSps + numLtPics);
  int32_t msbCycle = 0;  // DeltaPocMsbCycleLt (7-52)
  for (int i = 0; i < sh.numLongTerm; ++i) {
    int lsb;
    // The first numLtSps entries pick a candidate from the sequence set; the rest spell out their
    // low bits and usage flag themselves.
    if (i < static_cast<int>(numLtSps)) {
      uint32_t idx = 0;
      if (sps.numLongTermRefPicsSps > 1) {
        idx = bits.Read(CeilLog2(static_cast<uint32_t>(sps.numLongTermRefPicsSps)));
      }
      // The index width is rounded up to whole bits, so with 5 candidates the 3 bits can also hold
      // 5 to 7, which must be refused before indexing.
      if (idx >= static_cast<uint32_t>(sps.numLongTermRefPicsSps)) return kSyntaxError;
      lsb = sps.ltRefPicPocLsbSps[idx];
      sh.ltUsedByCurrPic[i] = sps.usedByCurrPicLtSps[idx];
    } else {
      lsb = static_cast<int>(bits.Read(sps.log2MaxPocLsb));
      sh.ltUsedByCurrPic[i] = bits.ReadFlag();
    }
    sh.ltHasMsb[i] = bits.ReadFlag();
    uint32_t cycle = 0;
    if (sh.ltHasMsb[i] && !bits.ReadUe(cycle, UINT32_MAX >> 8)) return kSyntaxError;
    // Cycles are coded as differences from the previous entry, and the sum restarts where the
    // explicitly coded entries begin. Cycles 1, 0, 2 within one group mean 1, 1, 3.
    if (i == 0 || i == static_cast<int>(numLtSps)) msbCycle = 0;
    msbCycle = WrappingAdd(msbCycle, static_cast<int32_t>(cycle));
    if (sh.ltHasMsb[i]) {
      // Replaces the current picture's low bits by the entry's and steps back whole cycles. With
      // maxLsb 16, current count 34, cycle 1 and lsb 14 this gives 34 - 16 - 2 + 14 = 30. The
      // 64-bit type keeps the product from overflowing.
      const int64_t poc = static_cast<int64_t>(in.picOrderCnt) -
                          static_cast<int64_t>(msbCycle) * maxLsb -
                          (in.picOrderCnt & (maxLsb - 1)) + lsb;
      sh.ltPoc[i] = static_cast<int32_t>(poc);
    } else {
      // Without the high part ltPoc holds low bits only, so its meaning depends on ltHasMsb: it is
      // a full count only when that flag is set.
      sh.ltPoc[i] = lsb;
    }
    numPicTotalCurr += sh.ltUsedByCurrPic[i];
  }
  return kOk;
}

// The picture order count (8.3.1), the short-term set and the long-term pictures of a picture
// that is not an IDR picture. Adds the pictures used by the current one to `numPicTotalCurr`.
int ParsePictureOrder(HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh,
                      int& numPicTotalCurr) {
  const HevcSps& sps = in.sps;
  const int type = in.nalUnitType;
  const int maxLsb = 1 << sps.log2MaxPocLsb;
  sh.pocLsb = static_cast<int>(bits.Read(sps.log2MaxPocLsb));
  // The mask also yields a non-negative low part for negative counts: with maxLsb 16, -3 splits
  // into 13 and -16.
  const int prevLsb = in.seq->prevTid0Poc & (maxLsb - 1);
  const int prevMsb = in.seq->prevTid0Poc - prevLsb;
  // Picks the high part that puts the count nearest the previous reference point. With maxLsb 16
  // and a previous count of 30, lsb 2 lies 12 below 14, so the low bits wrapped and the count is
  // 34. In the other direction, 33 followed by lsb 15 gives 31.
  int msb = prevMsb;
  if (IsBla(type)) {
    msb = 0;
  } else if (sh.pocLsb < prevLsb && prevLsb - sh.pocLsb >= maxLsb / 2) {
    msb = prevMsb + maxLsb;
  } else if (sh.pocLsb > prevLsb && sh.pocLsb - prevLsb > maxLsb / 2) {
    msb = prevMsb - maxLsb;
  }
  in.picOrderCnt = WrappingAdd(msb, sh.pocLsb);
  if (!bits.ReadFlag()) {  // short_term_ref_pic_set_sps_flag
    if (HevcDec_ParseStRefPicSet(bits, sps.stRps, sps.numStRps, sps.numStRps, true, sh.ownStRps) !=
        kOk) {
      return kSyntaxError;
    }
    // Points into the header itself, so a plain copy of the header would still refer to the
    // original's set. The other branch points into the instance's copy of the sequence set, which
    // the next activation may overwrite.
    sh.stRps = &sh.ownStRps;
  } else {
    if (sps.numStRps == 0) return kSyntaxError;
    uint32_t idx = 0;
    // A single set needs no index and none is coded.
    if (sps.numStRps > 1) idx = bits.Read(CeilLog2(static_cast<uint32_t>(sps.numStRps)));
    if (idx >= static_cast<uint32_t>(sps.numStRps)) return kSyntaxError;
    sh.stRps = &sps.stRps[idx];
  }
  if (sh.stRps->numDeltaPocs > in.geometry.maxDpb) return kSyntaxError;
  if (sps.longTermRefPicsPresent && ParseLongTermPictures(in, bits, sh, numPicTotalCurr) != kOk) {
    return kSyntaxError;
  }
  if (sps.temporalMvpEnabled) sh.temporalMvpEnabled = bits.ReadFlag();
  return kOk;
}

// The reference lists of a P or B slice: their sizes and modifications, the collocated
// picture, the weights and the merge candidates.
int ParseReferenceControl(HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh,
                          int numPicTotalCurr) {
  const HevcPps& pps = in.pps;
  // The defaults hold unless the override flag is set. List 1 stays empty for P slices.
  sh.numRefIdxActive[0] = pps.numRefIdxDefault[0];
  sh.numRefIdxActive[1] = sh.sliceType == kSliceB ? pps.numRefIdxDefault[1] : 0;
  if (bits.ReadFlag()) {  // num_ref_idx_active_override_flag
    uint32_t value;
    if (!bits.ReadUe(value, kMaxRefs - 1)) return kSyntaxError;
    sh.numRefIdxActive[0] = static_cast<int>(value) + 1;
    if (sh.sliceType == kSliceB) {
      if (!bits.ReadUe(value, kMaxRefs - 1)) return kSyntaxError;
      sh.numRefIdxActive[1] = static_cast<int>(value) + 1;
    }
  }
  // A P or B slice must have at least one picture to refer to. The count covers both short-term
  // and long-term pictures, so the caller has to complete it first.
  if (numPicTotalCurr == 0) return kSyntaxError;
  if (pps.listsModificationPresent && numPicTotalCurr > 1) {
    // An entry selects among the numPicTotalCurr pictures, so the total and not the list's size
    // sets its width: 3 pictures take 2 bits.
    const int bitsPerEntry = CeilLog2(static_cast<uint32_t>(numPicTotalCurr));
    for (int list = 0; list < (sh.sliceType == kSliceB ? 2 : 1); ++list) {
      sh.refPicListModification[list] = bits.ReadFlag();
      if (!sh.refPicListModification[list]) continue;
      for (int i = 0; i < sh.numRefIdxActive[list]; ++i) {
        sh.listEntry[list][i] = static_cast<int>(bits.Read(bitsPerEntry));
      }
    }
  }
  if (sh.sliceType == kSliceB) sh.mvdL1Zero = bits.ReadFlag();
  if (pps.cabacInitPresent) sh.cabacInit = bits.ReadFlag();
  if (sh.temporalMvpEnabled) {
    if (sh.sliceType == kSliceB) sh.collocatedFromL0 = bits.ReadFlag();
    // P slices carry no flag and keep the caller's default of list 0. The index is coded only when
    // the list has more than one entry; otherwise the default of 0 stands.
    const int list = sh.collocatedFromL0 ? 0 : 1;
    if (sh.numRefIdxActive[list] > 1) {
      uint32_t idx;
      if (!bits.ReadUe(idx, static_cast<uint32_t>(sh.numRefIdxActive[list]) - 1)) {
        return kSyntaxError;
      }
      sh.collocatedRefIdx = static_cast<int>(idx);
    }
  }
  // When neither case applies, sh.weights is left untouched and may still hold an earlier slice's
  // values.
  if ((pps.weightedPred && sh.sliceType == kSliceP) ||
      (pps.weightedBipred && sh.sliceType == kSliceB)) {
    if (ParsePredWeightTable(in, bits, sh) != kOk) return kSyntaxError;
  }
  uint32_t fiveMinus;
  if (!bits.ReadUe(fiveMinus, 4)) return kSyntaxError;
  sh.maxNumMergeCand = 5 - static_cast<int>(fiveMinus);
  return kOk;
}

// The slice QP, the chroma QP offsets and the loop filters' switches.
int ParseQpAndFilters(const HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh) {
  const HevcSps& sps = in.sps;
  const HevcPps& pps = in.pps;
  int qpDelta;
  if (!bits.ReadSe(qpDelta, -128, 127)) return kSyntaxError;
  sh.sliceQpY = pps.initQp + qpDelta;
  // The lower bound drops with bit depth: at 10 bits the offset is 12, so QPs from -12 to 51 are
  // accepted.
  if (sh.sliceQpY < -sps.qpBdOffset || sh.sliceQpY > 51) return kSyntaxError;
  sh.cbQpOffset = sh.crQpOffset = 0;
  if (pps.sliceChromaQpOffsetsPresent) {
    if (!bits.ReadSe(sh.cbQpOffset, -12, 12) || !bits.ReadSe(sh.crQpOffset, -12, 12)) {
      return kSyntaxError;
    }
    // Each offset may be in range while the sum is not: 8 in the picture set and 6 in the slice
    // make 14, which is refused.
    if (std::abs(pps.cbQpOffset + sh.cbQpOffset) > 12 ||
        std::abs(pps.crQpOffset + sh.crQpOffset) > 12) {
      return kSyntaxError;
    }
  }
  // Picture-level values come first so that they survive when no override is coded. An override
  // that disables deblocking also leaves the two offsets at these values.
  sh.deblockingDisabled = pps.deblockingDisabled;
  sh.betaOffsetDiv2 = pps.betaOffsetDiv2;
  sh.tcOffsetDiv2 = pps.tcOffsetDiv2;
  if (pps.deblockingOverrideEnabled && bits.ReadFlag()) {
    sh.deblockingDisabled = bits.ReadFlag();
    if (!sh.deblockingDisabled) {
      if (!bits.ReadSe(sh.betaOffsetDiv2, -6, 6) || !bits.ReadSe(sh.tcOffsetDiv2, -6, 6)) {
        return kSyntaxError;
      }
    }
  }
  sh.loopFilterAcrossSlices = pps.loopFilterAcrossSlices;
  // The flag is present only if some in-loop filter can act on the slice, so the SAO flags and the
  // final deblocking switch must be known by now.
  if (pps.loopFilterAcrossSlices && (sh.saoLuma || sh.saoChroma || !sh.deblockingDisabled)) {
    sh.loopFilterAcrossSlices = bits.ReadFlag();
  }
  return kOk;
}

// What an independent slice segment's header holds after its address.
int ParseIndependentSegment(HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh) {
  const HevcSps& sps = in.sps;
  const HevcPps& pps = in.pps;
  const int type = in.nalUnitType;
  // Dependent segments do not pass through here, so they keep the address of the independent
  // segment that began their slice.
  sh.sliceAddrRs = sh.segmentAddress;
  bits.Skip(pps.numExtraSliceHeaderBits);
  uint32_t sliceType;
  if (!bits.ReadUe(sliceType, 2)) return kSyntaxError;
  sh.sliceType = static_cast<int>(sliceType);
  if (IsIrap(type) && sh.sliceType != kSliceI) return kSyntaxError;
  if (pps.outputFlagPresent) bits.Skip(1);
  // Reset because the header object still holds the previous slice's values. For an IDR picture
  // stRps stays null, which the count below relies on.
  sh.stRps = nullptr;
  sh.numLongTerm = 0;
  sh.temporalMvpEnabled = false;
  int numPicTotalCurr = 0;
  if (IsIdr(type)) {
    sh.pocLsb = 0;
    in.picOrderCnt = 0;
  } else if (ParsePictureOrder(in, bits, sh, numPicTotalCurr) != kOk) {
    return kSyntaxError;
  }
  if (sh.stRps) {
    // Long-term pictures were already counted while they were parsed; this adds the short-term
    // ones.
    for (int i = 0; i < sh.stRps->numDeltaPocs; ++i) numPicTotalCurr += sh.stRps->usedByCurrPic[i];
  }
  sh.saoLuma = sh.saoChroma = false;
  if (sps.saoEnabled) {
    sh.saoLuma = bits.ReadFlag();
    sh.saoChroma = bits.ReadFlag();
  }
  sh.numRefIdxActive[0] = sh.numRefIdxActive[1] = 0;
  sh.refPicListModification[0] = sh.refPicListModification[1] = false;
  sh.mvdL1Zero = false;
  sh.cabacInit = false;
  sh.collocatedFromL0 = true;
  sh.collocatedRefIdx = 0;
  sh.maxNumMergeCand = 5;
  if (sh.sliceType != kSliceI && ParseReferenceControl(in, bits, sh, numPicTotalCurr) != kOk) {
    return kSyntaxError;
  }
  return ParseQpAndFilters(in, bits, sh);
}

// The entry points of tiles and wavefront rows, and the header's extension.
int ParseEntryPoints(HevcInstance& in, HevcBitReader& bits, HevcSliceHeader& sh) {
  const HevcPps& pps = in.pps;
  sh.numEntryPoints = 0;
  if (pps.tilesEnabled || pps.entropyCodingSync) {
    // One entry point before each CTB row, or before each CTB of a tile grid.
    const int maxCount = pps.entropyCodingSync ? in.sps.heightInCtbs : in.sps.sizeInCtbs - 1;
    uint32_t count;
    if (!bits.ReadUe(count, static_cast<uint32_t>(maxCount))) return kSyntaxError;
    sh.numEntryPoints = static_cast<int>(count);
    if (count > 0) {
      uint32_t lengthMinus1;
      if (!bits.ReadUe(lengthMinus1, 31)) return kSyntaxError;
      for (uint32_t i = 0; i < count; ++i) {
        // Each offset is read even when it is not stored, to keep the reader in step with what
        // follows. Stored values remain one less than the length in bytes.
        const uint32_t offsetMinus1 = bits.Read(static_cast<int>(lengthMinus1) + 1);
        // Checked on every pass so that a large count on truncated data ends the loop early.
        if (bits.Overrun()) return kSyntaxError;
        // Only as many as there can be CTB rows: more never go to the row workers.
        if (i < static_cast<uint32_t>(in.maxEntryPoints)) in.entryPoints[i] = offsetMinus1;
      }
    }
  }
  if (pps.sliceHeaderExtensionPresent) {
    uint32_t length;
    if (!bits.ReadUe(length, 256)) return kSyntaxError;
    bits.Skip(8 * length);
  }
  return kOk;
}

}  // namespace

int HevcDec_ParseSliceHeader(HevcInstance& in, HevcBitReader& bits) {
  HevcSliceHeader& sh = in.sliceHeader;
  const int type = in.nalUnitType;
  sh.firstSliceSegmentInPic = bits.ReadFlag();
  // IDR and BLA pictures begin a new coded video sequence.
  if (sh.firstSliceSegmentInPic && (IsBla(type) || IsIdr(type))) in.seq->BeginSequence();
  if (IsIrap(type)) sh.noOutputOfPriorPics = bits.ReadFlag();
  uint32_t ppsId;
  if (!bits.ReadUe(ppsId, kMaxPpsIds - 1)) return kSyntaxError;
  if (sh.firstSliceSegmentInPic) {
    // Only a picture's first segment may change the sets. Later ones must name the same picture
    // set with both generations unchanged.
    if (HevcDec_ActivateSps(in, static_cast<int>(ppsId)) != kOk) return kSyntaxError;
  } else if (!in.haveActive || static_cast<int>(ppsId) != in.activePpsId ||
             in.activePpsGeneration != in.store->ppsGeneration[ppsId] ||
             in.activeSpsGeneration != in.store->spsGeneration[in.activeSpsId]) {
    // The sets in force may not change within a picture.
    return kSyntaxError;
  }
  const HevcSps& sps = in.sps;
  const HevcPps& pps = in.pps;
  sh.ppsId = static_cast<int>(ppsId);
  sh.dependentSliceSegment = false;
  sh.segmentAddress = 0;
  if (!sh.firstSliceSegmentInPic) {
    if (pps.dependentSliceSegmentsEnabled) sh.dependentSliceSegment = bits.ReadFlag();
    // Sized by the picture: 30 x 17 CTBs make 510 addresses and 9 bits, so 510 and 511 can be
    // coded and are refused below.
    sh.segmentAddress = static_cast<int>(bits.Read(CeilLog2(sps.sizeInCtbs)));
    if (sh.segmentAddress >= sps.sizeInCtbs) return kSyntaxError;
  }
  // A dependent segment skips this and reuses the slice type, references, QP and filter settings
  // left by the preceding independent one.
  if (!sh.dependentSliceSegment) {
    if (ParseIndependentSegment(in, bits, sh) != kOk) return kSyntaxError;
  } else if (sh.firstSliceSegmentInPic) {
    return kSyntaxError;
  }
  if (ParseEntryPoints(in, bits, sh) != kOk) return kSyntaxError;
  // byte_alignment()
  if (!bits.ReadFlag()) return kSyntaxError;
  bits.AlignToByte();
  // Plain Read and ReadFlag calls above are mostly not checked one by one, so this final test is
  // what rejects a header that ran past its data.
  if (bits.Overrun()) return kSyntaxError;
  // The reader is byte-aligned here, so the division is exact and gives the first byte of slice
  // data.
  sh.dataOffset = bits.Position() / 8;
  return kOk;
}

}  // namespace zorik::hevc
