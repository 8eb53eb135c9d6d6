// Sequence and picture parameter sets (H.264 7.3.2.1 and 7.3.2.2) and the stream probe.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"
#include "common/codec.h"
#include "h264/decoder.h"

namespace zorik::h264 {

inline constexpr int kParameterSetSlots = 16;
inline constexpr uint32_t kMaxPocCycle = 128;  // num_ref_frames_in_pic_order_cnt_cycle

// Scaling lists in raster order: the weight of the coefficient in column x and row y is at
// 4y + x (8y + x). Lists 0-2 intra Y, Cb, Cr, 3-5 inter Y, Cb, Cr; 8x8 lists intra Y, inter Y.
struct ScalingLists {
  uint8_t list4x4[6][16];
  uint8_t list8x8[2][64];
};

struct H264Sps {
  bool valid = false;
  uint32_t id = 0;
  uint8_t profileIdc = 0;
  uint8_t levelIdc = 0;
  bool hasScalingMatrix = false;
  ScalingLists scaling;
  uint32_t log2MaxFrameNum = 4;
  uint32_t pocType = 0;
  uint32_t log2MaxPocLsb = 4;
  bool deltaPicOrderAlwaysZero = false;
  int32_t offsetForNonRefPic = 0;
  int32_t offsetForTopToBottomField = 0;
  uint32_t numRefFramesInPocCycle = 0;
  int32_t offsetForRefFrame[kMaxPocCycle] = {};
  uint32_t maxNumRefFrames = 0;
  bool gapsAllowed = false;
  uint32_t widthInMbs = 0;
  uint32_t heightInMapUnits = 0;
  bool frameMbsOnly = true;
  bool mbAdaptiveFrameField = false;
  bool direct8x8Inference = false;
  bool frameCropping = false;
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  bool fullRange = false;

  uint32_t MaxFrameNum() const { return 1u << log2MaxFrameNum; }
  // The frame height in macroblocks.
  uint32_t HeightInMbs() const { return heightInMapUnits * (frameMbsOnly ? 1 : 2); }
};

struct H264Pps {
  bool valid = false;
  uint32_t id = 0;
  uint32_t spsId = 0;
  bool cabac = false;
  bool bottomFieldPicOrderPresent = false;
  uint32_t numRefIdxDefault[2] = {1, 1};
  bool weightedPred = false;
  uint32_t weightedBipredIdc = 0;
  int32_t picInitQp = 26;
  int32_t chromaQpOffset[2] = {0, 0};
  bool deblockingControlPresent = false;
  bool constrainedIntraPred = false;
  bool redundantPicCntPresent = false;
  bool transform8x8Mode = false;
  bool hasScalingMatrix = false;
  ScalingLists scaling;  // resolved with the fall-backs of Table 7-2
};

// Up to 16 sets of each kind, found by id; a 17th id replaces the oldest written slot.
template <typename Set>
struct SetTable {
  Set slots[kParameterSetSlots];
  uint32_t nextWrite = 0;

  const Set* Find(uint32_t id) const {
    for (const Set& set : slots) {
      if (set.valid && set.id == id) return &set;
    }
    return nullptr;
  }

  void Store(const Set& set) {
    for (Set& slot : slots) {
      if (slot.valid && slot.id == set.id) {
        slot = set;
        return;
      }
    }
    slots[nextWrite] = set;
    nextWrite = (nextWrite + 1) % kParameterSetSlots;
  }
};

struct ParameterSets {
  SetTable<H264Sps> sps;
  SetTable<H264Pps> pps;
};

// What the created core can take, for the checks that tie an SPS to it.
struct CoreLimits {
  uint32_t width;
  uint32_t height;
  uint32_t maxRefFrames;
};

// Both read the set behind its NAL header byte; false refuses it. A refused set changes nothing.
bool H264Dec_ParseSps(BitReader& bits, const CoreLimits& limits, H264Sps& sps);
bool H264Dec_ParsePps(BitReader& bits, const ParameterSets& sets, H264Pps& pps);

// The stream probe: 1, 0 for refused syntax, CODEC_E_DAMAGED or CODEC_E_UNSUPPORTED.
CodecResult H264Dec_ProbeSps(BitReader& bits, CodecStreamInfo& info, H264StreamInfoExt& ext);

}  // namespace zorik::h264
