// The portable intra prediction kernels.
#pragma once

#include "h264/dsp/dsp.h"

namespace zorik::h264 {

void H264Dec_InitIntraPredTables(H264IntraPredTables& tables);

void H264Dsp_SaveIntraNeighbours_C(const uint8_t* luma, const uint8_t* chroma, int stride,
                                   uint8_t* lumaLine, uint8_t* chromaLine, uint8_t* leftColumn);

}  // namespace zorik::h264
