// The portable inverse transforms.
#pragma once

#include <cstdint>

namespace zorik::h264 {

void H264Dsp_IdctAdd4x4_C(uint8_t* dst, int16_t* coefficients, int stride);
void H264Dsp_IdctAdd8x8_C(uint8_t* dst, int16_t* coefficients, int stride);

}  // namespace zorik::h264
