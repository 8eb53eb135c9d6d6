/*
 * Turns the bits of a slice header into a SliceHeader record, field by field in stream order.
 * H264Dec_ParseSliceHeader drives the helpers, each of which takes up the shared BitReader where
 * the previous one stopped, so no call can be moved or left out. Later steps depend on earlier
 * results: the parameter sets decide which fields are present, and slice type and field flag bound
 * the reference counts, which in turn bound list modifications and weights. A refusal leaves the
 * record partly overwritten. RepeatsMarking works on two finished records and reads no bits.
 */
#include "h264/slice_header.h"

namespace zorik::h264 {

namespace {

// The loop ends on idc 3, which is tested before the capacity. With activeSize 2, two commands and
// then the 3 pass, while a third command is refused.
bool ReadListModifications(BitReader& bits, uint32_t activeSize, uint32_t& count,
                           ListModification (&commands)[kMaxModifications]) {
  count = 0;
  if (!bits.ReadFlag()) return true;
  for (;;) {
    uint32_t idc = 0;
    if (!bits.ReadUe(idc, 3)) return false;
    if (idc == 3) return true;
    if (count >= activeSize || count >= kMaxModifications - 1) return false;
    ListModification& command = commands[count++];
    command.idc = idc;
    // An idc of 2 carries a long-term number, at most 31. The other values stay below UINT32_MAX,
    // so adding the one that the syntax leaves out cannot wrap.
    if (!bits.ReadUe(command.value, idc == 2 ? 31 : UINT32_MAX - 1)) return false;
  }
}

bool ReadPredWeights(BitReader& bits, int lists, const uint32_t (&activeSize)[2],
                     PredWeights& weights) {
  if (!bits.ReadUe(weights.lumaLog2Denom, 7) || !bits.ReadUe(weights.chromaLog2Denom, 7)) {
    return false;
  }
  // Fills both lists with the neutral weight first, since an entry whose flag is clear has no
  // values in the stream. A denominator exponent of 5 gives weight 32 and offset 0.
  for (int list = 0; list < 2; ++list) {
    for (int i = 0; i < 32; ++i) {
      weights.weight[list][i][0] = 1 << weights.lumaLog2Denom;
      weights.weight[list][i][1] = weights.weight[list][i][2] = 1 << weights.chromaLog2Denom;
      weights.offset[list][i][0] = weights.offset[list][i][1] = weights.offset[list][i][2] = 0;
    }
  }
  for (int list = 0; list < lists; ++list) {
    for (uint32_t i = 0; i < activeSize[list]; ++i) {
      if (bits.ReadFlag()) {
        if (!bits.ReadSe(weights.weight[list][i][0], -128, 127) ||
            !bits.ReadSe(weights.offset[list][i][0], -128, 127)) {
          return false;
        }
      }
      // One flag covers both Cb and Cr.
      if (bits.ReadFlag()) {
        for (int c = 1; c <= 2; ++c) {
          if (!bits.ReadSe(weights.weight[list][i][c], -128, 127) ||
              !bits.ReadSe(weights.offset[list][i][c], -128, 127)) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

// Expects the caller to have cleared the three flags, because each path sets only those it reads.
bool ReadMarking(BitReader& bits, bool idr, SliceHeader& header) {
  header.markingCount = 0;
  if (idr) {
    header.noOutputOfPriorPics = bits.ReadFlag();
    header.longTermReference = bits.ReadFlag();
    return true;
  }
  header.adaptiveMarking = bits.ReadFlag();
  if (!header.adaptiveMarking) return true;
  for (;;) {
    uint32_t op = 0;
    if (!bits.ReadUe(op, 6)) return false;
    if (op == 0) return true;
    // Tested after the terminating 0, so a full array followed by 0 is still accepted.
    if (header.markingCount >= kMaxMarkingOperations) return false;
    H264MmcoOp& operation = header.marking[header.markingCount++];
    // Arguments that the operation does not carry stay 0.
    operation = {op, 0, 0, 0, 0};
    // Operation 3 has two arguments, and this one comes first in the stream.
    if (op == 1 || op == 3) operation.differenceOfPicNumsMinus1 = bits.ReadUe();
    if (op == 2 && !bits.ReadUe(operation.longTermPicNum, 31)) return false;
    if ((op == 3 || op == 6) && !bits.ReadUe(operation.longTermFrameIdx, 15)) return false;
    if (op == 4 && !bits.ReadUe(operation.maxLongTermFrameIdxPlus1, 16)) return false;
    // Ends the loop once the data has run out, instead of collecting operations from bits that are
    // not there.
    if (bits.Overrun()) return false;
  }
}

// frame_num, the field flags, idr_pic_id and the picture order count syntax.
bool ReadPictureIdentity(BitReader& bits, const H264Sps& sps, const H264Pps& pps, bool idr,
                         SliceHeader& header) {
  header.frameNum = bits.Read(static_cast<int>(sps.log2MaxFrameNum));
  header.fieldPic = header.bottomField = false;
  if (!sps.frameMbsOnly) {
    header.fieldPic = bits.ReadFlag();
    if (header.fieldPic) header.bottomField = bits.ReadFlag();
  }
  // idrPicId is written for IDR pictures only; otherwise it keeps the record's earlier value.
  if (idr) {
    if (header.frameNum != 0) return false;
    header.idrPicId = bits.ReadUe();
  }
  // Cleared because the branches below read only what the POC type calls for; type 2 reads nothing
  // and leaves them all 0.
  header.pocLsb = 0;
  header.deltaPocBottom = header.deltaPoc[0] = header.deltaPoc[1] = 0;
  if (sps.pocType == 0) {
    header.pocLsb = bits.Read(static_cast<int>(sps.log2MaxPocLsb));
    if (pps.bottomFieldPicOrderPresent && !header.fieldPic) header.deltaPocBottom = bits.ReadSe();
  } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
    header.deltaPoc[0] = bits.ReadSe();
    if (pps.bottomFieldPicOrderPresent && !header.fieldPic) header.deltaPoc[1] = bits.ReadSe();
  }
  return true;
}

// num_ref_idx_active_override_flag and the active sizes of the slice's lists: at most 16
// references for a frame, 32 for a field.
bool ReadActiveRefCounts(BitReader& bits, const H264Pps& pps, SliceHeader& header) {
  header.numRefIdxActive[0] = header.numRefIdxActive[1] = 0;
  if (header.type == SliceType::kI) return true;
  header.numRefIdxActive[0] = pps.numRefIdxDefault[0];
  header.numRefIdxActive[1] = header.type == SliceType::kB ? pps.numRefIdxDefault[1] : 0;
  // The stream codes the size minus one, so 15 stands for 16 references.
  const uint32_t limit = header.fieldPic ? 31 : 15;
  if (bits.ReadFlag()) {
    if (!bits.ReadUe(header.numRefIdxActive[0], limit)) return false;
    header.numRefIdxActive[0] += 1;
    if (header.type == SliceType::kB) {
      if (!bits.ReadUe(header.numRefIdxActive[1], limit)) return false;
      header.numRefIdxActive[1] += 1;
    }
  }
  // Sizes taken from the PPS have not met the limit yet: a default of 20 passes for a field but is
  // refused for a frame.
  for (uint32_t size : header.numRefIdxActive) {
    if (size > limit + 1) return false;
  }
  return true;
}

// slice_qp_delta and the deblocking filter's controls.
bool ReadQpAndDeblocking(BitReader& bits, const H264Pps& pps, SliceHeader& header) {
  int32_t qpDelta = 0;
  if (!bits.ReadSe(qpDelta, -51, 51)) return false;
  // Both the delta and the sum are bounded: 30 with a delta of 25 gives 55 and is refused.
  header.qp = pps.picInitQp + qpDelta;
  if (header.qp < 0 || header.qp > 51) return false;
  header.disableDeblocking = 0;
  header.filterOffsetA = header.filterOffsetB = 0;
  if (pps.deblockingControlPresent) {
    if (!bits.ReadUe(header.disableDeblocking, 2)) return false;
    // With a value of 1 the offsets are absent from the stream. They are coded halved, so -6 to 6
    // becomes -12 to 12.
    if (header.disableDeblocking != 1) {
      int32_t alpha = 0, beta = 0;
      if (!bits.ReadSe(alpha, -6, 6) || !bits.ReadSe(beta, -6, 6)) return false;
      header.filterOffsetA = 2 * alpha;
      header.filterOffsetB = 2 * beta;
    }
  }
  return true;
}

}  // namespace

bool RepeatsMarking(const SliceHeader& first, const SliceHeader& later, bool idr) {
  if (idr) return later.longTermReference == first.longTermReference;
  if (!later.adaptiveMarking) return true;
  if (!first.adaptiveMarking || later.markingCount != first.markingCount) return false;
  // Operations must match in order as well: 1, 3 against 3, 1 fails.
  for (uint32_t k = 0; k < later.markingCount; ++k) {
    if (later.marking[k].op != first.marking[k].op) return false;
  }
  return true;
}

bool H264Dec_ParseSliceHeader(BitReader& bits, const ParameterSets& sets, bool idr,
                              uint32_t nalRefIdc, SliceHeader& header, ActiveSets& active) {
  constexpr bool kStream = false;
  header.firstMb = bits.ReadUe();
  uint32_t sliceType = 0;
  if (!bits.ReadUe(sliceType, 9)) return kStream;
  sliceType %= 5;
  if (sliceType > 2) return kStream;  // SP and SI
  header.type = static_cast<SliceType>(sliceType);
  header.ppsId = bits.ReadUe();
  const H264Pps* pps = sets.pps.Find(header.ppsId);
  if (!pps) return kStream;
  const H264Sps* sps = sets.sps.Find(pps->spsId);
  if (!sps) return kStream;
  // Set before the rest is parsed, so it may be filled in even when the header is refused. The
  // pointers own nothing.
  active = {sps, pps};
  if (!ReadPictureIdentity(bits, *sps, *pps, idr, header)) return kStream;
  header.redundantPicCnt = 0;
  if (pps->redundantPicCntPresent && !bits.ReadUe(header.redundantPicCnt, 127)) return kStream;
  if (header.type == SliceType::kB) header.directSpatial = bits.ReadFlag();
  if (!ReadActiveRefCounts(bits, *pps, header)) return kStream;
  header.modificationCount[0] = header.modificationCount[1] = 0;
  for (int list = 0; list < header.Lists(); ++list) {
    if (!ReadListModifications(bits, header.numRefIdxActive[list], header.modificationCount[list],
                               header.modifications[list])) {
      return kStream;
    }
  }
  // A bipred value of 2 derives its weights without a table, so only 1 reads one here.
  header.hasWeights = (pps->weightedPred && header.type == SliceType::kP) ||
                      (pps->weightedBipredIdc == 1 && header.type == SliceType::kB);
  if (header.hasWeights &&
      !ReadPredWeights(bits, header.Lists(), header.numRefIdxActive, header.weights)) {
    return kStream;
  }
  // A non-reference slice skips ReadMarking, so these must not keep values from an earlier header.
  header.noOutputOfPriorPics = header.longTermReference = header.adaptiveMarking = false;
  header.markingCount = 0;
  if (nalRefIdc != 0 && !ReadMarking(bits, idr, header)) return kStream;
  header.cabacInitIdc = 0;
  if (pps->cabac && header.type != SliceType::kI && !bits.ReadUe(header.cabacInitIdc, 2)) {
    return kStream;
  }
  if (!ReadQpAndDeblocking(bits, *pps, header)) return kStream;
  // Covers the flags and unbounded reads above, whose results were taken without a check for the
  // end of the data.
  if (bits.Overrun()) return kStream;
  return true;
}

}  // namespace zorik::h264
