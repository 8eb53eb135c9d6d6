// Intra prediction of 8x8 and 4x4 luma blocks and of the interleaved 8x8 chroma pair.
#include <algorithm>

#include "common/arithmetic.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

// Predicts a block from the row above it and the column to its left, with one template for luma
// and one for the interleaved chroma pair. The mode is a template argument, so an instance keeps
// at most one mode's branch in its sample loop. In both edge arrays entry 1 lines up with the
// block's first sample and entry 0 lies just before it, hence the offsets by one.
// FillIntraPortable puts the instances into the table in the order of these enumerators, so the
// two must change together.
enum class LumaMode { kVert, kHor, kDc, kDownLeft, kDownRight, kDcLeft, kDcTop, kDc128 };
enum class ChromaMode { kDc, kHor, kVert, kPlane, kDcLeft, kDcTop, kDc128 };

// The [1 2 1] filter at element i of a neighbour array whose elements lie kStep bytes apart.
template <int kStep = 1>
inline int Filtered(const uint8_t* line, int i) {
  // The weights sum to 4 and the 2 rounds, so bytes give at most 255 and need no clip: 10, 20, 40
  // give 92 >> 2 = 23.
  return (line[(i - 1) * kStep] + 2 * line[i * kStep] + line[(i + 1) * kStep] + 2) >> 2;
}

// Some modes read past entry kSize of the edges: kDc, kDcLeft and kDcTop reach kSize + 1, and
// kDownLeft reaches 2 * kSize + 1, which is 17 for an 8x8 block. The edges are read again for
// every sample, so they must not overlap the block being written.
template <int kSize, LumaMode kMode>
void PredictLuma(uint8_t* dst, const uint8_t* top, const uint8_t* left, int stride) {
  for (int y = 0; y < kSize; ++y, dst += stride) {
    for (int x = 0; x < kSize; ++x) {
      // No branch below handles kDc128, which keeps this value.
      int value = 128;
      if constexpr (kMode == LumaMode::kVert) value = top[x + 1];
      if constexpr (kMode == LumaMode::kHor) value = left[y + 1];
      if constexpr (kMode == LumaMode::kDc)
        value = (Filtered(top, x + 1) + Filtered(left, y + 1)) >> 1;
      if constexpr (kMode == LumaMode::kDownLeft) {
        // x + y is constant along a diagonal running down to the left, so each such diagonal holds
        // one value.
        value = (Filtered(top, x + y + 2) + Filtered(left, x + y + 2)) >> 1;
      }
      if constexpr (kMode == LumaMode::kDownRight) {
        // The line L[N] .. L[1], T[0], T[1] .. T[N], filtered at N + x - y.
        const auto line = [&](int j) { return j >= kSize ? top[j - kSize] : left[kSize - j]; };
        // j stays within 1 to 2 * kSize - 1. In a 4x4 block, x = 0, y = 3 gives j = 1 with taps
        // left[4], left[3], left[2]; x = y gives left[1], top[0], top[1]. The corner comes from
        // top[0], and left[0] is not read.
        const int j = kSize + x - y;
        value = (line(j - 1) + 2 * line(j) + line(j + 1) + 2) >> 2;
      }
      if constexpr (kMode == LumaMode::kDcLeft) value = Filtered(left, y + 1);
      if constexpr (kMode == LumaMode::kDcTop) value = Filtered(top, x + 1);
      dst[x] = static_cast<uint8_t>(value);
    }
  }
}

template <ChromaMode kMode>
void PredictChroma(uint8_t* dst, const uint8_t* top, const uint8_t* left, int stride) {
  // Each pass fills every other byte of the rows, one component at a time.
  for (int c = 0; c < 2; ++c) {
    const uint8_t* t = top + c;
    const uint8_t* l = left + c;
    int b = 0, v = 0, a = 0;
    if constexpr (kMode == ChromaMode::kPlane) {
      int h = 0;
      for (int i = 1; i <= 4; ++i) {
        // Differences are taken around entry 4, the sample at x = 3; i = 4 reaches the corner
        // entry. A ramp rising 1 per sample sums to 60, and b becomes 1036 >> 5 = 32, the slope in
        // 32nds.
        h += i * (t[2 * (4 + i)] - t[2 * (4 - i)]);
        v += i * (l[2 * (4 + i)] - l[2 * (4 - i)]);
      }
      b = (17 * h + 16) >> 5;
      v = (17 * v + 16) >> 5;
      // 32 times the mean of the two edges' last samples.
      a = 16 * (l[16] + t[16]);
    }
    for (int y = 0; y < 8; ++y) {
      uint8_t* row = dst + y * stride + c;
      for (int x = 0; x < 8; ++x) {
        int value = 128;
        if constexpr (kMode == ChromaMode::kDc) {
          value = (Filtered<2>(t, x + 1) + Filtered<2>(l, y + 1)) >> 1;
        }
        if constexpr (kMode == ChromaMode::kHor) value = l[2 * (y + 1)];
        if constexpr (kMode == ChromaMode::kVert) value = t[2 * (x + 1)];
        if constexpr (kMode == ChromaMode::kPlane) {
          // The plane can run past the byte range, unlike the filtered modes, so only this one
          // clips.
          value = ClipSample((a + b * (x - 3) + v * (y - 3) + 16) >> 5);
        }
        if constexpr (kMode == ChromaMode::kDcLeft) value = Filtered<2>(l, y + 1);
        if constexpr (kMode == ChromaMode::kDcTop) value = Filtered<2>(t, x + 1);
        row[2 * x] = static_cast<uint8_t>(value);
      }
    }
  }
}

constexpr T6IntraFn T6Dsp_IntraLuma8x8Vert_C = PredictLuma<8, LumaMode::kVert>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Hor_C = PredictLuma<8, LumaMode::kHor>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Dc_C = PredictLuma<8, LumaMode::kDc>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DownLeft_C = PredictLuma<8, LumaMode::kDownLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DownRight_C = PredictLuma<8, LumaMode::kDownRight>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DcLeft_C = PredictLuma<8, LumaMode::kDcLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8DcTop_C = PredictLuma<8, LumaMode::kDcTop>;
constexpr T6IntraFn T6Dsp_IntraLuma8x8Dc128_C = PredictLuma<8, LumaMode::kDc128>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4Vert_C = PredictLuma<4, LumaMode::kVert>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4Hor_C = PredictLuma<4, LumaMode::kHor>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4Dc_C = PredictLuma<4, LumaMode::kDc>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4DownLeft_C = PredictLuma<4, LumaMode::kDownLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4DownRight_C = PredictLuma<4, LumaMode::kDownRight>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4DcLeft_C = PredictLuma<4, LumaMode::kDcLeft>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4DcTop_C = PredictLuma<4, LumaMode::kDcTop>;
constexpr T6IntraFn T6Dsp_IntraLuma4x4Dc128_C = PredictLuma<4, LumaMode::kDc128>;
constexpr T6IntraFn T6Dsp_IntraChromaDc_C = PredictChroma<ChromaMode::kDc>;
constexpr T6IntraFn T6Dsp_IntraChromaHor_C = PredictChroma<ChromaMode::kHor>;
constexpr T6IntraFn T6Dsp_IntraChromaVert_C = PredictChroma<ChromaMode::kVert>;
constexpr T6IntraFn T6Dsp_IntraChromaPlane_C = PredictChroma<ChromaMode::kPlane>;
constexpr T6IntraFn T6Dsp_IntraChromaDcLeft_C = PredictChroma<ChromaMode::kDcLeft>;
constexpr T6IntraFn T6Dsp_IntraChromaDcTop_C = PredictChroma<ChromaMode::kDcTop>;
constexpr T6IntraFn T6Dsp_IntraChromaDc128_C = PredictChroma<ChromaMode::kDc128>;

}  // namespace

void FillIntraPortable(T6DspTable& table) {
  const T6IntraFn luma8x8[kT6LumaModes] = {
      T6Dsp_IntraLuma8x8Vert_C,     T6Dsp_IntraLuma8x8Hor_C,       T6Dsp_IntraLuma8x8Dc_C,
      T6Dsp_IntraLuma8x8DownLeft_C, T6Dsp_IntraLuma8x8DownRight_C, T6Dsp_IntraLuma8x8DcLeft_C,
      T6Dsp_IntraLuma8x8DcTop_C,    T6Dsp_IntraLuma8x8Dc128_C};
  std::copy(luma8x8, luma8x8 + kT6LumaModes, table.intraLuma8x8);
  const T6IntraFn luma4x4[kT6LumaModes] = {
      T6Dsp_IntraLuma4x4Vert_C,     T6Dsp_IntraLuma4x4Hor_C,       T6Dsp_IntraLuma4x4Dc_C,
      T6Dsp_IntraLuma4x4DownLeft_C, T6Dsp_IntraLuma4x4DownRight_C, T6Dsp_IntraLuma4x4DcLeft_C,
      T6Dsp_IntraLuma4x4DcTop_C,    T6Dsp_IntraLuma4x4Dc128_C};
  std::copy(luma4x4, luma4x4 + kT6LumaModes, table.intraLuma4x4);
  // Slot 0 is DC here but vertical in the luma tables.
  const T6IntraFn chroma[kT6ChromaModes] = {T6Dsp_IntraChromaDc_C,     T6Dsp_IntraChromaHor_C,
                                            T6Dsp_IntraChromaVert_C,   T6Dsp_IntraChromaPlane_C,
                                            T6Dsp_IntraChromaDcLeft_C, T6Dsp_IntraChromaDcTop_C,
                                            T6Dsp_IntraChromaDc128_C};
  std::copy(chroma, chroma + kT6ChromaModes, table.intraChroma);
}

}  // namespace zorik::t6
