// The residual kernels: scaling (H.264 8.5.9 to 8.5.11), the inverse transforms (8.5.12, 8.5.13)
// and the addition to the prediction. Coefficients are in raster order within each block. The
// flat family takes rows of the factors of flat scaling matrices, which already include
// 2^(qP / 6); the scaled family takes LevelScale values and qP. Every kernel clears the
// coefficients that it consumes.
#pragma once

#include <array>
#include <cstdint>

#include "common/h264_tables.h"
#include "h264/dsp/dsp.h"

namespace zorik::h264 {

// Row qP of the flat 4x4 factors: coefficient p of a block uses entry p % 8. The largest is 5888.
inline constexpr auto H264FlatScale4x4 = [] {
  std::array<std::array<uint16_t, 8>, 52> rows{};
  for (int qp = 0; qp < 52; ++qp) {
    for (int p = 0; p < 8; ++p)
      rows[qp][p] = static_cast<uint16_t>(H264NormAdjust4x4(qp % 6, p % 4, p / 4) << (qp / 6));
  }
  return rows;
}();

// Row qP of the flat 8x8 factors: coefficient p of a block uses entry p % 32.
inline constexpr auto H264FlatScale8x8 = [] {
  std::array<std::array<uint16_t, 32>, 52> rows{};
  for (int qp = 0; qp < 52; ++qp) {
    for (int p = 0; p < 32; ++p)
      rows[qp][p] = static_cast<uint16_t>(H264NormAdjust8x8(qp % 6, p % 8, p / 8) << (qp / 6));
  }
  return rows;
}();

// c * LevelScale with the rounding shift of 8.5.12.1 (`bias` 4) or 8.5.13.1 and 8.5.10 (`bias`
// 6); one of `left` and `right` is 0. Hostile levels wrap.
struct LevelScaling {
  int left, right;
  uint32_t round;

  static constexpr LevelScaling For(int qp, int bias) {
    const int shift = bias - qp / 6;
    return shift > 0 ? LevelScaling{0, shift, 1u << (shift - 1)} : LevelScaling{-shift, 0, 0};
  }
  constexpr int32_t operator()(int32_t value, int32_t scale) const {
    const uint32_t product = static_cast<uint32_t>(value) * static_cast<uint32_t>(scale);
    return static_cast<int32_t>((product << left) + round) >> right;
  }
};

// The 4x4 Hadamard transform of the 16 Intra_16x16 DC levels (8.5.10, raster order) in wrapping
// 32-bit arithmetic; `finish` scales each result, and its low 16 bits are kept.
template <typename Finish>
void TransformLumaDc(const int16_t* dc, Finish&& finish, int16_t (&out)[16]) {
  uint32_t rows[16];
  for (int y = 0; y < 4; ++y) {
    const auto* c = dc + 4 * y;
    const auto a = static_cast<uint32_t>(c[0] + c[1]), b = static_cast<uint32_t>(c[0] - c[1]);
    const auto e = static_cast<uint32_t>(c[2] + c[3]), d = static_cast<uint32_t>(c[2] - c[3]);
    rows[4 * y + 0] = a + e;
    rows[4 * y + 1] = a - e;
    rows[4 * y + 2] = b - d;
    rows[4 * y + 3] = b + d;
  }
  for (int x = 0; x < 4; ++x) {
    const uint32_t* r = rows + x;
    const uint32_t a = r[0] + r[4], b = r[0] - r[4], e = r[8] + r[12], d = r[8] - r[12];
    const uint32_t f[4] = {a + e, a - e, b - d, b + d};
    for (int y = 0; y < 4; ++y) {
      out[4 * y + x] = static_cast<int16_t>(finish(f[y]));
    }
  }
}

// The 2x2 Hadamard transform of one component's chroma DC levels in 32 bits (8.5.11.2), each
// result then scaled by `finish`.
template <typename Finish>
void TransformChromaDc(const int16_t (&c)[4], Finish&& finish, int16_t (&out)[4]) {
  const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3],
                        c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]};
  for (int k = 0; k < 4; ++k) out[k] = static_cast<int16_t>(finish(f[k]));
}

// The scaled DC of the flat and the scaled chroma kernels.
inline int32_t FlatChromaDc(int32_t f, uint16_t scale) { return (f * scale) >> 1; }
inline int32_t ScaledChromaDc(int32_t f, int32_t levelScale, int qp) {
  const uint32_t product = static_cast<uint32_t>(f) * static_cast<uint32_t>(levelScale);
  return static_cast<int32_t>(product << (qp / 6)) >> 5;
}

void H264Dsp_ChromaResidualAddScaled_C(uint8_t* dst, int16_t* coefficients, int stride,
                                       const int32_t* const* levelScale, const int* qp);
void H264Dsp_ChromaResidualAdd_C(uint8_t* dst, int16_t* coefficients, const uint16_t* scaleCb,
                                 const uint16_t* scaleCr, int stride);
void H264Dsp_Intra16x16ResidualAddScaled_C(uint8_t* dst, int16_t* dc, int16_t* coefficients, int qp,
                                           const int32_t* levelScale, int stride, int cbp);
void H264Dsp_IdctAdd8x8Scaled_C(uint8_t* dst, int16_t* coefficients, int stride,
                                const int32_t* levelScale, int qp);
void H264Dsp_IdctAdd4x4QuadScaled_C(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                                    int stride, const int32_t* levelScale, int qp);
void H264Dsp_IdctAdd4x4Scaled_C(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                                int stride, const int32_t* levelScale, int qp);
void H264Dsp_Intra16x16ResidualAdd_C(uint8_t* dst, int16_t* dc, int16_t* coefficients,
                                     const uint16_t* scale, int stride, int cbp);
void H264Dsp_IdctAdd8x8_C(uint8_t* dst, int16_t* coefficients, const uint16_t* scale, int stride);
void H264Dsp_IdctAdd4x4Quad_C(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                              const uint16_t* scale, int stride);
void H264Dsp_IdctAdd4x4_C(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                          const uint16_t* scale, int stride);
void H264Dsp_IdctAdd4x4NoDequant_C(uint8_t* dst, int16_t* coefficients, int stride, int acPresent);

// Installs the portable forms.
void FillResidualKernels(H264DspTable& table);

}  // namespace zorik::h264
