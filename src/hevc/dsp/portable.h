// The portable kernels, one filler a stage, instantiated for 8, 9 and 10 bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hevc/dsp/dsp.h"

namespace zorik::hevc {

template <int kBitDepth>
using SampleOf = std::conditional_t<kBitDepth == 8, uint8_t, uint16_t>;

// The helpers have internal linkage: SSE4 files include them too, and a copy built with SSE4
// must never serve the portable kernels.
namespace {

template <int kBitDepth>
constexpr int ClipPixel(int value) {
  return value < 0 ? 0 : value > (1 << kBitDepth) - 1 ? (1 << kBitDepth) - 1 : value;
}

inline constexpr int kEdgeNeighbour[4][2][2] = {  // [class][a, b][dx, dy]
    {{-1, 0}, {1, 0}},
    {{0, -1}, {0, 1}},
    {{-1, -1}, {1, 1}},
    {{1, -1}, {-1, 1}}};

inline constexpr int Sign(int value) { return (value > 0) - (value < 0); }

// Whether the neighbour at (x + dx, y + dy) of a width x height CTB may be used.
inline bool NeighbourUsable(const SaoEdgeLimits& limits, int x, int y, int dx, int dy, int width,
                            int height) {
  const int column = x + dx < 0 ? -1 : x + dx >= width ? 1 : 0;
  const int row = y + dy < 0 ? -1 : y + dy >= height ? 1 : 0;
  if (column < 0 && limits.borders[0]) return false;
  if (row < 0 && limits.borders[1]) return false;
  if (column > 0 && limits.borders[2]) return false;
  if (row > 0 && limits.borders[3]) return false;
  if (row == 0) return column == 0 || !limits.sides[column < 0 ? 0 : 2];
  if (column == 0) return !limits.sides[row < 0 ? 1 : 3];
  if (row < 0) return !limits.corners[column < 0 ? 0 : 1];
  return !limits.corners[column > 0 ? 2 : 3];
}

// After an edge offset that used every neighbour: the samples whose class neighbour may not be
// used keep their source value. Only the block's outer rows and columns have such neighbours.
template <typename Sample>
void RestoreUnusableEdges(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
                          int eoClass, const SaoEdgeLimits& limits, int width, int height) {
  const int(&n)[2][2] = kEdgeNeighbour[eoClass];
  auto restore = [&](int x, int y) {
    if (NeighbourUsable(limits, x, y, n[0][0], n[0][1], width, height) &&
        NeighbourUsable(limits, x, y, n[1][0], n[1][1], width, height)) {
      return;
    }
    reinterpret_cast<Sample*>(dst + y * dstStride)[x] =
        reinterpret_cast<const Sample*>(src + y * srcStride)[x];
  };
  for (int x = 0; x < width; ++x) {
    restore(x, 0);
    if (height > 1) restore(x, height - 1);
  }
  for (int y = 1; y < height - 1; ++y) {
    restore(0, y);
    if (width > 1) restore(width - 1, y);
  }
}

}  // namespace

template <int kBitDepth>
void FillIntraKernels(HevcIntraFuncs& funcs);
template <int kBitDepth>
void FillTransformKernels(HevcDspFuncs& funcs);
template <int kBitDepth>
void FillInterKernels(HevcDspFuncs& funcs, HevcRefFetchFuncs& fetch);
template <int kBitDepth>
void FillLoopFilterKernels(HevcDspFuncs& funcs);

// The SSE4 forms replace the portable ones where they exist (8 and 10 bits).
template <int kBitDepth>
void FillSse4Kernels(HevcDspFuncs& funcs);

}  // namespace zorik::hevc
