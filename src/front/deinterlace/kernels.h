// The line kernels of the deinterlacer. The frame loops around them are portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Which field field interpolation keeps; the lines of the other are rebuilt between its lines.
enum class DeintKeep : uint32_t {
  kFirstField = 0,
  kSecondField = 1,
};

// The luma of a frame from its two fields of `fieldPitch`, the first giving the even lines: the
// kept field's lines stay, the other's are interpolated, but for the frame's first two lines and
// its last three, which are copied. Fills the first 2 x (height / 2) rows of `dst`.
using InterpolateFieldFn = void (*)(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                                    uint32_t width, uint32_t height, ptrdiff_t fieldPitch,
                                    ptrdiff_t dstPitch, DeintKeep keep);

struct DeintKernels {
  InterpolateFieldFn interpolate;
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

template <InterpolateLineFn kLine>
void InterpolateField(const uint8_t* first, const uint8_t* second, uint8_t* dst, uint32_t width,
                      uint32_t height, ptrdiff_t fieldPitch, ptrdiff_t dstPitch, DeintKeep keep) {
  const auto a = [&](uint32_t line) { return first + line * fieldPitch; };
  const auto b = [&](uint32_t line) { return second + line * fieldPitch; };
  const auto d = [&](uint32_t line) { return dst + line * dstPitch; };
  const auto copy = [&](const uint8_t* line, uint32_t to) { std::memcpy(d(to), line, width); };
  const int samples = static_cast<int>(width);
  const uint32_t n = height / 2 - 2;
  copy(a(0), 0);
  copy(b(0), 1);
  if (keep == DeintKeep::kFirstField) {
    for (uint32_t j = 0; j < n; ++j) {
      copy(a(1 + j), 2 + 2 * j);
      kLine(a(1 + j), a(2 + j), b(j), b(1 + j), b(2 + j), d(3 + 2 * j), samples);
    }
    copy(a(1 + n), 2 + 2 * n);
    copy(b(1 + n), 3 + 2 * n);
  } else {
    for (uint32_t j = 0; j < n; ++j) {
      copy(b(j), 1 + 2 * j);
      kLine(b(j), b(1 + j), a(j), a(1 + j), a(2 + j), d(2 + 2 * j), samples);
    }
    copy(b(n), 1 + 2 * n);
    copy(a(1 + n), 2 + 2 * n);
    copy(b(1 + n), 3 + 2 * n);
  }
}

// Heights are at least 4.
void Deint_InterpolateField_C(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                              uint32_t width, uint32_t height, ptrdiff_t fieldPitch,
                              ptrdiff_t dstPitch, DeintKeep keep);
void Deint_InterpolateField_Sse2(const uint8_t* first, const uint8_t* second, uint8_t* dst,
                                 uint32_t width, uint32_t height, ptrdiff_t fieldPitch,
                                 ptrdiff_t dstPitch, DeintKeep keep);

DeintKernels MakeDeintKernels(CpuFeatures cpu);

}  // namespace zorik::front
