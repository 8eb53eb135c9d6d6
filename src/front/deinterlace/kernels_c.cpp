/*
 * Gives the portable line kernels, one sample at a time, and picks the set that a context uses for
 * its lifetime. The SSE2 set follows the same arithmetic, so a change to a formula here has to be
 * made there too.
 */
#include <cstdlib>

#include "common/arithmetic.h"
#include "front/deinterlace/kernels.h"

namespace zorik::front {

void Deint_InterpolateLine_C(const uint8_t* above, const uint8_t* below, const uint8_t* otherAbove,
                             const uint8_t* other, const uint8_t* otherBelow, uint8_t* dst,
                             int width) {
  for (int x = 0; x < width; ++x) {
    // The weights add up to 16, so flat areas keep their value. With 100 everywhere but 120 in
    // `other`, the sum is 1800 and the result 112.
    const int sum = 8 * (above[x] + below[x]) + 10 * other[x] - 5 * (otherAbove[x] + otherBelow[x]);
    dst[x] = ClipSample(sum >> 4);
  }
}

void Deint_InterpolateField_C(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                              uint32_t width, uint32_t height, ptrdiff_t fieldPitch,
                              ptrdiff_t dstPitch, DeintKeep keep) {
  InterpolateField<Deint_InterpolateLine_C>(first, second, dst, width, height, fieldPitch, dstPitch,
                                            keep);
}

void Deint_MotionAdaptiveLine_C(const MotionLines& l, uint8_t* dst, int width, int shift) {
  for (int x = 0; x < width; ++x) {
    const int outer = RoundedAverage(std::abs(l.b0[x] - l.p0[x]), std::abs(l.b2[x] - l.p2[x]));
    // The cap keeps the shift count below valid for an int, since the motion can otherwise reach
    // 255.
    const int motion = std::min(RoundedAverage(std::abs(l.b1[x] - l.p1[x]), outer) >> shift, 15);
    // The previous picture's vertical detail, the less the more the field has moved.
    const int detail = (4 * (l.p1[x] - RoundedAverage(l.p0[x], l.p2[x]))) >> motion;
    const int spatial = ClipSample(RoundedAverage(l.a1[x], l.a2[x]) + detail);
    // Limits the result by the neighbours: with a1 = 100, a2 = 110, p1 = 105, spatial = 105 and b1
    // = 200, it is 105.
    dst[x] = static_cast<uint8_t>(Median(l.b1[x], spatial, Median(l.a1[x], l.a2[x], l.p1[x])));
  }
}

DeintKernels MakeDeintKernels(CpuFeatures cpu) {
  if (cpu.sse2) {
    return {Deint_InterpolateField_Sse2, Deint_MotionAdaptiveLine_Sse2,
            Deint_MotionAdaptiveLineS2_Sse2};
  }
  // The general C kernel also serves strength 2, where it gets a shift of 0.
  return {Deint_InterpolateField_C, Deint_MotionAdaptiveLine_C, Deint_MotionAdaptiveLine_C};
}

}  // namespace zorik::front
