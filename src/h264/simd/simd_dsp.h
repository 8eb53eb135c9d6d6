// The MMX, SSE and SSE2 forms of the H.264 kernels. Each set replaces the slots that it has; on
// x86-64 the SSE2 form runs wherever one exists, the MMX forms in the luma 4x4 slots and the
// smallest weighting shapes, the SSE forms in four 4x4 residual slots, and the portable ones in
// the 2x2 chroma slots and the Intra 4x4 and plane slots. The MMX and SSE forms are the
// four-lane instances of the templates whose eight-lane instances are the SSE2 forms: they run in
// XMM registers and take SSE2 instructions, which every x86-64 processor has.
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
void H264Dsp_FillIntraSse2(H264DspTable& table);

}  // namespace zorik::h264
