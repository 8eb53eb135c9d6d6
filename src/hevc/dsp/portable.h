// The portable kernels, one filler a stage, instantiated for 8, 9 and 10 bits.
#pragma once

#include <array>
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

// What an edge-offset kernel takes from its parameters: the distances of the two neighbours in
// samples and the offset of each edge index 2 + sign + sign.
struct EdgeOffsets {
  EdgeOffsets(const HevcSaoParams& params, int c, int sampleStride) : eoClass(params.eoClass[c]) {
    constexpr int kEdgeIdx[5] = {1, 2, 0, 3, 4};
    const int(&n)[2][2] = kEdgeNeighbour[eoClass];
    offsetA = n[0][1] * sampleStride + n[0][0];
    offsetB = n[1][1] * sampleStride + n[1][0];
    for (int i = 0; i < 5; ++i) table[i] = params.offsetVal[c][kEdgeIdx[i]];
  }
  int eoClass;
  int offsetA, offsetB;
  int table[5];
};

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
  uint32_t anyLimit = 0;
  for (int i = 0; i < 4; ++i) anyLimit |= limits.borders[i] | limits.sides[i] | limits.corners[i];
  if (anyLimit == 0) return;
  const int(&n)[2][2] = kEdgeNeighbour[eoClass];
  auto restore = [&](int x, int y) {
    if (NeighbourUsable(limits, x, y, n[0][0], n[0][1], width, height) &&
        NeighbourUsable(limits, x, y, n[1][0], n[1][1], width, height)) {
      return;
    }
    reinterpret_cast<Sample*>(dst + y * dstStride)[x] =
        reinterpret_cast<const Sample*>(src + y * srcStride)[x];
  };
  // Away from the corners a sample's neighbours leave the block on one side only, so a side
  // without a limit keeps its samples but for the corners.
  auto row = [&](int y, bool limited) {
    if (!limited) {
      restore(0, y);
      if (width > 1) restore(width - 1, y);
      return;
    }
    for (int x = 0; x < width; ++x) restore(x, y);
  };
  const bool above = limits.borders[1] | limits.sides[1];
  const bool below = limits.borders[3] | limits.sides[3];
  const bool left = limits.borders[0] | limits.sides[0];
  const bool right = limits.borders[2] | limits.sides[2];
  row(0, above || (height == 1 && below));
  if (height > 1) row(height - 1, below);
  if (left || (width == 1 && right)) {
    for (int y = 1; y < height - 1; ++y) restore(0, y);
  }
  if (width > 1 && right) {
    for (int y = 1; y < height - 1; ++y) restore(width - 1, y);
  }
}

// The shift and the offsets, scaled to the bit depth, of explicit weighting (H.265 8.5.3.3.4.3).
template <int kBitDepth>
struct Weighting {
  explicit Weighting(int log2Denom, int offset0, int offset1 = 0)
      : log2Wd(log2Denom + 14 - kBitDepth),
        offset0(offset0 * (1 << (kBitDepth - 8))),
        offset1(offset1 * (1 << (kBitDepth - 8))) {}
  // The rounding term of two predictions.
  int BiRounding() const { return (offset0 + offset1 + 1) << log2Wd; }
  int log2Wd;
  int offset0, offset1;
};

// Explicit weighting of one sample (H.265 8.5.3.3.4.3); log2Wd is at least 4 at these depths.
template <int kBitDepth>
constexpr int WeightedUniSample(int p, int weight, int log2Wd, int scaledOffset) {
  return ClipPixel<kBitDepth>(((p * weight + (1 << (log2Wd - 1))) >> log2Wd) + scaledOffset);
}

// `rounding` is ((o0 + o1 + 1) << log2Wd), the offsets scaled to the bit depth.
template <int kBitDepth>
constexpr int WeightedBiSample(int p0, int p1, int weight0, int weight1, int rounding, int log2Wd) {
  return ClipPixel<kBitDepth>((p0 * weight0 + p1 * weight1 + rounding) >> (log2Wd + 1));
}

// The 4-point DST matrix of intra luma 4x4 blocks, by row k and position n.
inline constexpr int kDst[4][4] = {
    {29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// The scaled cosines of angle index j (in steps of pi / 64) of the 32-point matrix; index 0 is the
// DC row's value.
inline constexpr int kCosines[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80,
                                     78, 75, 73, 70, 67, 64, 61, 57, 54, 50, 46,
                                     43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

constexpr std::array<std::array<int8_t, 32>, 32> MakeDctMatrix() {
  std::array<std::array<int8_t, 32>, 32> matrix{};
  for (int k = 0; k < 32; ++k) {
    for (int n = 0; n < 32; ++n) {
      const int m = (2 * n + 1) * k % 128;
      int value;
      if (k == 0) {
        value = 64;
      } else if (m <= 32) {
        value = kCosines[m];
      } else if (m <= 64) {
        value = -kCosines[64 - m];
      } else if (m <= 96) {
        value = -kCosines[m - 64];
      } else {
        value = kCosines[128 - m];
      }
      matrix[k][n] = static_cast<int8_t>(value);
    }
  }
  return matrix;
}

constexpr auto kDct = MakeDctMatrix();

template <int kBitDepth>
void AddClipped(uint8_t* dstBytes, int stride, const int* residual, int n) {
  using Sample = SampleOf<kBitDepth>;
  for (int y = 0; y < n; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * stride);
    for (int x = 0; x < n; ++x)
      row[x] = static_cast<Sample>(ClipPixel<kBitDepth>(row[x] + residual[y * n + x]));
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
template <int kBitDepth>
void FillLoopFilterSse4Kernels(HevcDspFuncs& funcs);
template <int kBitDepth>
void FillIntraSse4Kernels(HevcIntraFuncs& funcs);

}  // namespace zorik::hevc
