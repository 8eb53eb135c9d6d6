// The line kernels of the deinterlacer. The frame loops around them are portable.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace zorik::front {

// One missing line between the kept lines `above` and `below`, from them and the three lines of
// the other field around it: clamp((8 (above + below) + 10 other - 5 (otherAbove + otherBelow)) >>
// 4).
using InterpolateLineFn = void (*)(const uint8_t* above, const uint8_t* below,
                                   const uint8_t* otherAbove, const uint8_t* other,
                                   const uint8_t* otherBelow, uint8_t* dst, int width);

// One line of the second field, rebuilt from the first field's lines above and below it (a1, a2),
// the second field's line and its neighbours (b0, b1, b2) and the same three of the previous
// picture's second field (p0, p1, p2). `shift` (0 to 4) weakens the motion measure.
struct MotionLines {
  const uint8_t* a1;
  const uint8_t* a2;
  const uint8_t* b0;
  const uint8_t* b1;
  const uint8_t* b2;
  const uint8_t* p0;
  const uint8_t* p1;
  const uint8_t* p2;
};
using MotionAdaptiveLineFn = void (*)(const MotionLines& lines, uint8_t* dst, int width, int shift);

struct DeintKernels {
  InterpolateLineFn interpolate;
  MotionAdaptiveLineFn motionAdaptive;    // strengths 3 to 6
  MotionAdaptiveLineFn motionAdaptiveS2;  // strength 2, which does not shift
};

void Deint_InterpolateLine_C(const uint8_t* above, const uint8_t* below, const uint8_t* otherAbove,
                             const uint8_t* other, const uint8_t* otherBelow, uint8_t* dst,
                             int width);
void Deint_MotionAdaptiveLine_C(const MotionLines& lines, uint8_t* dst, int width, int shift);

// Widths are multiples of 16; the pointers may have any alignment.
void Deint_InterpolateLine_Sse2(const uint8_t* above, const uint8_t* below,
                                const uint8_t* otherAbove, const uint8_t* other,
                                const uint8_t* otherBelow, uint8_t* dst, int width);
void Deint_MotionAdaptiveLine_Sse2(const MotionLines& lines, uint8_t* dst, int width, int shift);
void Deint_MotionAdaptiveLineS2_Sse2(const MotionLines& lines, uint8_t* dst, int width, int shift);

DeintKernels MakeDeintKernels(CpuFeatures cpu);

}  // namespace zorik::front
