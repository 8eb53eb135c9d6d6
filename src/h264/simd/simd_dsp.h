// The MMX, SSE and SSE2 forms of the H.264 kernels. Each set replaces the slots that it has; on
// x86-64 the SSE2 form runs wherever one exists.
#pragma once

#include "common/cpu.h"
#include "h264/dsp/dsp.h"

namespace zorik::h264 {

// Installs the forms that `features` allow over the portable ones.
void H264Dsp_FillSimd(H264DspTable& table, CpuFeatures features);

void H264Dsp_FillMotionMmx(H264DspTable& table);
void H264Dsp_FillMotionSse2(H264DspTable& table);
void H264Dsp_FillWeightMmx(H264DspTable& table);
void H264Dsp_FillWeightSse2(H264DspTable& table);
void H264Dsp_FillTransformSse(H264DspTable& table);
void H264Dsp_FillTransformSse2(H264DspTable& table);
void H264Dsp_FillEdgeSse2(H264DspTable& table);
void H264Dsp_FillBoundaryStrengthSse2(H264DspTable& table);

}  // namespace zorik::h264
