// slice_header() of H.264 7.3.3, read into plain records; the processes it triggers run elsewhere.
#pragma once

#include <cstdint>

#include "common/bit_reader.h"
#include "h264/parameter_sets.h"

namespace zorik::h264 {

enum class SliceType : uint8_t { kP = 0, kB = 1, kI = 2 };

struct ListModification {
  uint32_t idc;    // modification_of_pic_nums_idc: 0, 1 or 2
  uint32_t value;  // abs_diff_pic_num_minus1 or long_term_pic_num
};

struct H264MmcoOp {
  uint32_t op;  // memory_management_control_operation 1 to 6
  uint32_t differenceOfPicNumsMinus1;
  uint32_t longTermPicNum;
  uint32_t longTermFrameIdx;
  uint32_t maxLongTermFrameIdxPlus1;
};

inline constexpr int kMaxModifications = 33;
inline constexpr int kMaxMarkingOperations = 66;

struct PredWeights {
  uint32_t lumaLog2Denom = 0;
  uint32_t chromaLog2Denom = 0;
  // [list][refIdx][Y, Cb, Cr]
  int32_t weight[2][32][3];
  int32_t offset[2][32][3];
};

struct SliceHeader {
  uint32_t firstMb = 0;
  SliceType type = SliceType::kI;
  uint32_t ppsId = 0;
  uint32_t frameNum = 0;
  bool fieldPic = false;
  bool bottomField = false;
  uint32_t idrPicId = 0;
  uint32_t pocLsb = 0;
  int32_t deltaPocBottom = 0;
  int32_t deltaPoc[2] = {};
  uint32_t redundantPicCnt = 0;
  bool directSpatial = false;
  uint32_t numRefIdxActive[2] = {0, 0};
  uint32_t modificationCount[2] = {0, 0};
  ListModification modifications[2][kMaxModifications];
  bool hasWeights = false;
  PredWeights weights;
  bool noOutputOfPriorPics = false;
  bool longTermReference = false;
  bool adaptiveMarking = false;
  uint32_t markingCount = 0;
  H264MmcoOp marking[kMaxMarkingOperations];
  uint32_t cabacInitIdc = 0;
  int32_t qp = 26;
  uint32_t disableDeblocking = 0;
  int32_t filterOffsetA = 0;
  int32_t filterOffsetB = 0;

  bool IsIntra() const { return type == SliceType::kI; }
  int Lists() const { return type == SliceType::kI ? 0 : type == SliceType::kP ? 1 : 2; }
};

// Where a header refers to its parameter sets.
struct ActiveSets {
  const H264Sps* sps;
  const H264Pps* pps;
};

// Whether a later slice of a picture repeats the marking operations of its first slice, as 7.4.3.3
// requires; their arguments are not compared.
bool RepeatsMarking(const SliceHeader& first, const SliceHeader& later, bool idr);

// Reads the header of a slice NAL unit (nal_unit_type 1 or 5) behind its NAL header byte; false
// refuses the slice.
bool H264Dec_ParseSliceHeader(BitReader& bits, const ParameterSets& sets, bool idr,
                              uint32_t nalRefIdc, SliceHeader& header, ActiveSets& active);

}  // namespace zorik::h264
