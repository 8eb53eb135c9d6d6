// The portable intra prediction kernels.
#pragma once

#include "h264/dsp/dsp.h"

namespace zorik::h264 {

void FillIntraKernels(H264DspTable& table);

}  // namespace zorik::h264
