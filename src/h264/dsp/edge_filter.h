// The portable deblocking edge filters.
#pragma once

#include "h264/dsp/dsp.h"

namespace zorik::h264 {

void FillEdgeKernels(H264DspTable& table);

}  // namespace zorik::h264
