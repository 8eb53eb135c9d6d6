// Whole-plane work: output copies, replicated borders and reads beyond the picture's edge.
// Strides count samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/arithmetic.h"

namespace zorik {

void CopyPlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
               int width, int rows);

// Splits rows of interleaved Cb/Cr pairs into two planes with packed rows.
using SplitCbCrFn = void (*)(const uint8_t* src, uint8_t* cb, uint8_t* cr, int pairs, int rows,
                             int srcStride);
void Dsp_SplitCbCr_C(const uint8_t* src, uint8_t* cb, uint8_t* cr, int pairs, int rows,
                     int srcStride);
void Dsp_SplitCbCr_Sse2(const uint8_t* src, uint8_t* cb, uint8_t* cr, int pairs, int rows,
                        int srcStride);

// Repeats the first and the last kUnit bytes of each row over kBorder bytes to its left and right.
// kUnit is 2 for interleaved chroma.
template <int kBorder, int kUnit = 1>
void ExtendSides(uint8_t* row, ptrdiff_t stride, int width, int rows) {
  static_assert(kBorder % 8 == 0 && (kUnit == 1 || kUnit == 2));
  const auto repeated = [](const uint8_t* unit) -> uint64_t {
    return kUnit == 1 ? *unit * 0x0101010101010101u
                      : LoadUnaligned<uint16_t>(unit) * 0x0001000100010001u;
  };
  for (; rows > 0; --rows, row += stride) {
    const uint64_t left = repeated(row), right = repeated(row + width - kUnit);
    for (int x = 0; x < kBorder; x += 8) StoreUnaligned(row - kBorder + x, left);
    for (int x = 0; x < kBorder; x += 8) StoreUnaligned(row + width + x, right);
  }
}

// Repeats `width` bytes of a row over the next `count` rows; a negative stride goes upwards.
inline void RepeatRow(uint8_t* row, ptrdiff_t stride, int width, int count) {
  CopyPlane(row, 0, row + stride, stride, width, count);
}

template <typename Sample>
struct PlaneView {
  const Sample* origin;
  ptrdiff_t stride;
  int width;
  int height;
};

// Copies the block at (x, y), anywhere inside or outside the plane, with its sample coordinates
// clamped to the plane.
template <typename Sample>
void FetchClampedBlock(const PlaneView<Sample>& plane, int x, int y, int width, int height,
                       Sample* dst, ptrdiff_t dstStride) {
  const int insideBegin = Clip3(0, width, -x);
  const int insideEnd = Clip3(0, width, plane.width - x);
  for (int row = 0; row < height; ++row, dst += dstStride) {
    const Sample* src = plane.origin + Clip3(0, plane.height - 1, y + row) * plane.stride;
    std::fill(dst, dst + insideBegin, src[0]);
    if (insideBegin < insideEnd) {
      std::copy(src + (x + insideBegin), src + (x + insideEnd), dst + insideBegin);
    }
    std::fill(dst + insideEnd, dst + width, src[plane.width - 1]);
  }
}

}  // namespace zorik
