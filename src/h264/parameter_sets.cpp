/*
 * Turns the bits of sequence and picture parameter sets into H264Sps and H264Pps, refusing what
 * the decoder does not take. ReadSps holds the sequence syntax for two callers: H264Dec_ParseSps,
 * which also ties the set to the core's limits, and H264Dec_ProbeSps, which reports the stream's
 * properties. H264Dec_ParsePps needs the sequence set it names to be stored first, since scaling
 * lists fall back to it. Lists are resolved while parsing and kept in raster order, so a finished
 * set needs no further fall-back.
 */
#include "h264/parameter_sets.h"

#include <algorithm>
#include <cstring>

#include "h264/scan_tables.h"

namespace zorik::h264 {

namespace {

bool IsAcceptedProfile(uint32_t profile) {
  switch (profile) {
    case 66:
    case 77:
    case 88:
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
      return true;
    default:
      return false;
  }
}

// Only these profiles carry the chroma format, bit depth and scaling fields; reading them for 66,
// 77 or 88 would misplace every later field.
bool HasChromaFormat(uint32_t profile) {
  return profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44;
}

// The default tables are in scan order, while ScalingLists is raster, so they pass through here
// instead of being copied.
template <int kSize>
void Unscan(const uint8_t (&scanOrder)[kSize], uint8_t (&raster)[kSize]) {
  const uint8_t* scan = kSize == 16 ? kZigzag4x4 : kZigzag8x8;
  for (int i = 0; i < kSize; ++i) raster[scan[i]] = scanOrder[i];
}

// scaling_list() of 7.3.2.1.1.1. False when the list says "use the default".
template <int kSize>
bool ReadScalingList(BitReader& bits, uint8_t (&raster)[kSize]) {
  const uint8_t* scan = kSize == 16 ? kZigzag4x4 : kZigzag8x8;
  // The first delta is relative to 8.
  int lastScale = 8, nextScale = 8;
  for (int j = 0; j < kSize; ++j) {
    if (nextScale != 0) {
      // delta_scale is -128 to 127 in a conforming stream; any other wraps the same way.
      const auto delta = static_cast<uint32_t>(bits.ReadSe());
      // The sum is taken unsigned, so no delta can overflow, and the mask keeps it in 0 to 255: 8
      // with a delta of -10 gives 254.
      nextScale = static_cast<int>((static_cast<uint32_t>(lastScale) + delta) & 255);
      if (j == 0 && nextScale == 0) return false;
    }
    // A zero after the first entry ends the deltas, and the last weight fills the rest: 16
    // followed by a delta of -16 leaves 16 in all remaining entries.
    const int scale = nextScale == 0 ? lastScale : nextScale;
    raster[scan[j]] = static_cast<uint8_t>(scale);
    lastScale = scale;
  }
  return true;
}

// The matrices that follow a present flag, with fall-back rule A (`fallback` null) or B.
void H264Dec_ParseScalingList(BitReader& bits, int lists8x8, const ScalingLists* fallback,
                              ScalingLists& out) {
  // The order matters: an absent list 1, 2, 4 or 5 copies the one before it, which must already be
  // resolved.
  for (int i = 0; i < 6; ++i) {
    const bool intra = i < 3;
    if (bits.ReadFlag()) {
      if (!ReadScalingList(bits, out.list4x4[i])) {
        Unscan(intra ? kDefault4x4Intra : kDefault4x4Inter, out.list4x4[i]);
      }
    } else if (i == 0 || i == 3) {
      if (fallback) {
        std::memcpy(out.list4x4[i], fallback->list4x4[i], 16);
      } else {
        Unscan(intra ? kDefault4x4Intra : kDefault4x4Inter, out.list4x4[i]);
      }
    } else {
      std::memcpy(out.list4x4[i], out.list4x4[i - 1], 16);
    }
  }
  for (int i = 0; i < 2; ++i) {
    // With `lists8x8` 0 no flag is consumed, yet both lists are still filled from the fall-back.
    if (i < lists8x8 && bits.ReadFlag()) {
      if (!ReadScalingList(bits, out.list8x8[i])) {
        Unscan(i == 0 ? kDefault8x8Intra : kDefault8x8Inter, out.list8x8[i]);
      }
    } else if (fallback) {
      std::memcpy(out.list8x8[i], fallback->list8x8[i], 64);
    } else {
      Unscan(i == 0 ? kDefault8x8Intra : kDefault8x8Inter, out.list8x8[i]);
    }
  }
}

void SetFlat(ScalingLists& lists) { std::memset(&lists, 16, sizeof(lists)); }

// The syntax of seq_parameter_set_data() as far as the VUI's video signal type. The result is
// 1, 0 for refused syntax, CODEC_E_DAMAGED or CODEC_E_UNSUPPORTED.
CodecResult ReadSps(BitReader& bits, H264Sps& sps) {
  sps = H264Sps{};
  // Stored before the profile check, so that the probe can report a profile it refuses.
  sps.profileIdc = static_cast<uint8_t>(bits.Read(8));
  if (!IsAcceptedProfile(sps.profileIdc)) return CODEC_E_UNSUPPORTED;
  bits.Skip(4);                     // constraint_set0_flag to constraint_set3_flag
  if (bits.Read(4) != 0) return 0;  // constraint_set4_flag, constraint_set5_flag, reserved
  sps.levelIdc = static_cast<uint8_t>(bits.Read(8));
  sps.id = bits.ReadUe();
  // Flat weights of 16 stand unless a matrix follows.
  SetFlat(sps.scaling);
  if (HasChromaFormat(sps.profileIdc)) {
    if (bits.ReadUe() != 1) return 0;                        // chroma_format_idc
    if (bits.ReadUe() != 0 || bits.ReadUe() != 0) return 0;  // bit depths
    if (bits.ReadFlag()) return 0;                           // qpprime_y_zero_transform_bypass_flag
    if (bits.ReadFlag()) {
      sps.hasScalingMatrix = true;
      H264Dec_ParseScalingList(bits, 2, nullptr, sps.scaling);
    }
  }
  if (!bits.ReadUe(sps.log2MaxFrameNum, 12)) return 0;
  // The syntax codes this less 4, so 0 to 12 becomes 4 to 16.
  sps.log2MaxFrameNum += 4;
  if (!bits.ReadUe(sps.pocType, 2)) return CODEC_E_DAMAGED;
  if (sps.pocType == 0) {
    if (!bits.ReadUe(sps.log2MaxPocLsb, 12)) return 0;
    sps.log2MaxPocLsb += 4;
  } else if (sps.pocType == 1) {
    sps.deltaPicOrderAlwaysZero = bits.ReadFlag();
    sps.offsetForNonRefPic = bits.ReadSe();
    sps.offsetForTopToBottomField = bits.ReadSe();
    // The bound is the size of offsetForRefFrame, which the loop below fills.
    if (!bits.ReadUe(sps.numRefFramesInPocCycle, kMaxPocCycle)) return CODEC_E_DAMAGED;
    for (uint32_t i = 0; i < sps.numRefFramesInPocCycle; ++i) {
      sps.offsetForRefFrame[i] = bits.ReadSe();
    }
  }
  if (!bits.ReadUe(sps.maxNumRefFrames, 16)) return CODEC_E_UNSUPPORTED;
  sps.gapsAllowed = bits.ReadFlag();
  // Sizes beyond the largest level's picture are refused before they are multiplied.
  if (!bits.ReadUe(sps.widthInMbs, 1023) || !bits.ReadUe(sps.heightInMapUnits, 1023)) return 0;
  sps.widthInMbs += 1;
  sps.heightInMapUnits += 1;
  sps.frameMbsOnly = bits.ReadFlag();
  if (!sps.frameMbsOnly) sps.mbAdaptiveFrameField = bits.ReadFlag();
  sps.direct8x8Inference = bits.ReadFlag();
  sps.frameCropping = bits.ReadFlag();
  if (sps.frameCropping) {
    sps.cropLeft = bits.ReadUe();
    sps.cropRight = bits.ReadUe();
    sps.cropTop = bits.ReadUe();
    sps.cropBottom = bits.ReadUe();
    // The crop must leave samples: CropUnitX is 2, CropUnitY 2 or 4.
    const uint64_t unitY = sps.frameMbsOnly ? 2 : 4;
    // Both sides are divided by the horizontal unit of 2: at 120 macroblocks, 1920 samples, left
    // plus right must stay below 960. The 64-bit sums keep two large values from wrapping past the
    // test.
    if (uint64_t{sps.cropLeft} + sps.cropRight >= 8 * uint64_t{sps.widthInMbs} ||
        (uint64_t{sps.cropTop} + sps.cropBottom) * unitY >= 16 * uint64_t{sps.HeightInMbs()}) {
      return 0;
    }
    if (sps.cropLeft != 0) return CODEC_E_UNSUPPORTED;
  }
  if (bits.ReadFlag()) {                                        // vui_parameters_present_flag
    // An aspect_ratio_idc of 255 is followed by a 16-bit width and height.
    if (bits.ReadFlag() && bits.Read(8) == 255) bits.Skip(32);  // aspect ratio
    if (bits.ReadFlag()) bits.Skip(1);                          // overscan
    if (bits.ReadFlag()) {                                      // video signal type
      bits.Skip(3);
      sps.fullRange = bits.ReadFlag();
    }
  }
  // One check at the end covers the unchecked reads above; `valid` is set only after it.
  if (bits.Overrun()) return 0;
  sps.valid = true;
  return 1;
}

}  // namespace

bool H264Dec_ParseSps(BitReader& bits, const CoreLimits& limits, H264Sps& sps) {
  // Compared with 1 because a refusal may also be an error code other than 0.
  if (ReadSps(bits, sps) != 1) return false;
  // The size must match the core exactly, while fewer reference frames are fine. `sps` has been
  // overwritten by now even if this fails, so the result decides whether it may be used.
  return sps.maxNumRefFrames <= limits.maxRefFrames && 16 * sps.widthInMbs == limits.width &&
         16 * sps.HeightInMbs() == limits.height;
}

bool H264Dec_ParsePps(BitReader& bits, const ParameterSets& sets, H264Pps& pps) {
  pps = H264Pps{};
  pps.id = bits.ReadUe();
  pps.spsId = bits.ReadUe();
  const H264Sps* sps = sets.sps.Find(pps.spsId);
  if (!sps) return false;
  pps.cabac = bits.ReadFlag();
  pps.bottomFieldPicOrderPresent = bits.ReadFlag();
  // Only a single slice group is accepted.
  if (bits.ReadUe() != 0) return false;  // num_slice_groups_minus1
  for (uint32_t& count : pps.numRefIdxDefault) {
    if (!bits.ReadUe(count, 31)) return false;
    count += 1;
  }
  pps.weightedPred = bits.ReadFlag();
  pps.weightedBipredIdc = bits.Read(2);
  if (pps.weightedBipredIdc > 2) return false;
  int32_t qpDelta = 0;
  if (!bits.ReadSe(qpDelta, -26, 25)) return false;
  // The delta of -26 to 25 gives a QP of 0 to 51.
  pps.picInitQp = 26 + qpDelta;
  bits.ReadSe();  // pic_init_qs_minus26
  if (!bits.ReadSe(pps.chromaQpOffset[0], -51, 51)) return false;
  // Cr shares the Cb offset unless the optional tail below brings its own.
  pps.chromaQpOffset[1] = pps.chromaQpOffset[0];
  pps.deblockingControlPresent = bits.ReadFlag();
  pps.constrainedIntraPred = bits.ReadFlag();
  pps.redundantPicCntPresent = bits.ReadFlag();
  // Without its own matrices a picture uses those of its sequence.
  pps.scaling = sps->scaling;
  pps.hasScalingMatrix = sps->hasScalingMatrix;
  if (bits.Position() < bits.Length()) {  // more_rbsp_data()
    pps.transform8x8Mode = bits.ReadFlag();
    if (bits.ReadFlag()) {
      pps.hasScalingMatrix = true;
      // Rule B applies only if the sequence sent matrices; otherwise null selects rule A, the
      // default tables, not the sequence's flat lists.
      H264Dec_ParseScalingList(bits, pps.transform8x8Mode ? 2 : 0,
                               sps->hasScalingMatrix ? &sps->scaling : nullptr, pps.scaling);
    }
    if (!bits.ReadSe(pps.chromaQpOffset[1], -51, 51)) return false;
  }
  if (bits.Overrun()) return false;
  pps.valid = true;
  return true;
}

CodecResult H264Dec_ProbeSps(BitReader& bits, CodecStreamInfo& info, H264StreamInfoExt& ext) {
  H264Sps sps;
  const CodecResult result = ReadSps(bits, sps);
  // Set even on failure; the other outputs are written only when the result is 1.
  ext.profileIdc = sps.profileIdc;
  if (result != 1) return result;
  const uint32_t unitY = sps.frameMbsOnly ? 2 : 4;
  info.width = 16 * sps.widthInMbs;
  info.height = 16 * sps.HeightInMbs();
  ext.interlaced = sps.frameMbsOnly ? 0 : 1;
  ext.levelIdc = sps.levelIdc;
  ext.log2MaxFrameNum = sps.log2MaxFrameNum;
  ext.maxNumRefFrames = sps.maxNumRefFrames;
  ext.cropLeft = 2 * sps.cropLeft;
  ext.cropRight = 2 * sps.cropRight;
  // Crops are reported in luma samples: a cropTop of 2 is 4 lines in a frame-only stream and 8 in
  // one that allows fields.
  ext.cropTop = unitY * sps.cropTop;
  ext.cropBottom = unitY * sps.cropBottom;
  ext.fullRange = sps.fullRange;
  return 1;
}

}  // namespace zorik::h264
