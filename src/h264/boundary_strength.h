// Boundary strengths of the loop filter, H.264 8.7.2.1, one macroblock at a time.
#pragma once

#include "h264/context.h"

namespace zorik::h264 {

// The macroblocks across the left and top edges, null where that edge is not filtered: at the
// picture's border, towards a macroblock not decoded, or across slices where the slice forbids it.
struct BsNeighbours {
  const H264MbInfo* left = nullptr;
  const MbMotion* leftMotion = nullptr;
  const H264MbInfo* top = nullptr;
  const MbMotion* topMotion = nullptr;
};

// All 32 strengths of an intra macroblock.
void H264Dec_IntraBs(const H264MbInfo& mb, const BsNeighbours& n, bool field, H264BsRecord& bs);

// All 32 strengths of the macroblock `mb` of the current picture, intra or not, with the
// coefficient strengths from `dsp`'s kernels. `field`: the picture is a field, whose vertical
// vectors count in field rows.
void H264Dec_ComputeMbBs(const H264DspTable& dsp, const H264MbInfo& mb, const MbMotion& motion,
                         const BsNeighbours& n, bool field, H264BsRecord& bs);

}  // namespace zorik::h264
