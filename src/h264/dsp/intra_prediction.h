// The portable intra prediction kernels.
#pragma once

#include "h264/dsp/dsp.h"

namespace zorik::h264 {

void H264Dec_InitIntraPredTables(H264IntraPredTables& tables);

}  // namespace zorik::h264
