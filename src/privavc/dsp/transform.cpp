// Residual transforms. The arithmetic is that of 16-bit lanes: every product, sum and difference
// wraps modulo 2^16, and the reconstruction sum (prediction << 6) + residual + 32 does too.
#include <cstring>

#include "common/arithmetic.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {
namespace portable {
namespace {

// Turns blocks of dequantised coefficients into residuals and adds them to the prediction already
// in the destination. Each kernel scales into a local array, runs the butterflies over rows and
// then columns, rounds into the picture, and zeroes the coefficients it consumed.
// FillTransformKernels publishes the kernels through the table, so callers reach them by pointer.
// Wrap keeps each stage in 16 bits, which matters wherever a later shift reads the result.
constexpr int16_t Wrap(int value) { return static_cast<int16_t>(value); }

// The 1-D inverse 4x4 transform of H.264 8.5.12.2.
inline void Butterfly4(int16_t& s0, int16_t& s1, int16_t& s2, int16_t& s3) {
  // All four inputs are read before any output is written, so the transform can work in place
  // through the references. With s0 = 64 and the rest zero, every output is 64.
  const int16_t e0 = Wrap(s0 + s2), e1 = Wrap(s0 - s2);
  const int16_t e2 = Wrap((s1 >> 1) - s3), e3 = Wrap(s1 + (s3 >> 1));
  s0 = Wrap(e0 + e3);
  s1 = Wrap(e1 + e2);
  s2 = Wrap(e1 - e2);
  s3 = Wrap(e0 - e3);
}

// The 1-D inverse 8x8 transform of H.264 8.5.13.2, in place over d[0..7].
inline void Butterfly8(int16_t (&d)[8]) {
  // The even coefficients feed e0, e2, e4 and e6, the odd ones the other four. Outputs d[k] and
  // d[7 - k] are then the sum and difference of the same pair, for example f0 and f7 for d[0] and
  // d[7].
  const int16_t e0 = Wrap(d[0] + d[4]), e2 = Wrap(d[0] - d[4]);
  const int16_t e4 = Wrap((d[2] >> 1) - d[6]), e6 = Wrap(d[2] + (d[6] >> 1));
  const int16_t e1 = Wrap(d[5] - d[3] - d[7] - (d[7] >> 1));
  const int16_t e3 = Wrap(d[1] + d[7] - d[3] - (d[3] >> 1));
  const int16_t e5 = Wrap(d[7] - d[1] + d[5] + (d[5] >> 1));
  const int16_t e7 = Wrap(d[3] + d[5] + d[1] + (d[1] >> 1));
  const int16_t f0 = Wrap(e0 + e6), f6 = Wrap(e0 - e6), f2 = Wrap(e2 + e4), f4 = Wrap(e2 - e4);
  const int16_t f1 = Wrap(e1 + (e7 >> 2)), f7 = Wrap(e7 - (e1 >> 2));
  const int16_t f3 = Wrap(e3 + (e5 >> 2)), f5 = Wrap((e3 >> 2) - e5);
  d[0] = Wrap(f0 + f7);
  d[1] = Wrap(f2 + f5);
  d[2] = Wrap(f4 + f3);
  d[3] = Wrap(f6 + f1);
  d[4] = Wrap(f6 - f1);
  d[5] = Wrap(f4 - f3);
  d[6] = Wrap(f2 - f5);
  d[7] = Wrap(f0 - f7);
}

inline uint8_t Reconstruct(uint8_t prediction, int16_t residual) {
  // The 32 rounds the later shift by 6: prediction 100 with residual 70 gives 6400 + 102 = 6502,
  // which shifts to 101. Prediction 255 with residual 16500 gives 32852, which wraps to -32684
  // before the clip.
  const int16_t sum = Wrap((prediction << 6) + Wrap(residual + 32));
  return ClipSample(sum >> 6);
}

// d[x][y] already scaled; rows first, then columns.
void Transform4x4Add(uint8_t* dst, int16_t (&d)[4][4], int stride) {
  // The pass order must stay, because the halving shifts drop low bits and columns first could
  // round differently.
  for (int y = 0; y < 4; ++y) Butterfly4(d[0][y], d[1][y], d[2][y], d[3][y]);
  for (int x = 0; x < 4; ++x) Butterfly4(d[x][0], d[x][1], d[x][2], d[x][3]);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) dst[y * stride + x] = Reconstruct(dst[y * stride + x], d[x][y]);
  }
}

void Scale4x4(const int16_t* coefficients, const int16_t* dequant, int16_t (&d)[4][4]) {
  for (int x = 0; x < 4; ++x) {
    // The dequantisation table holds two rows of four: x = 0 and 2 share the first, x = 1 and 3
    // the second.
    for (int y = 0; y < 4; ++y) d[x][y] = Wrap(coefficients[4 * x + y] * dequant[4 * (x & 1) + y]);
  }
}

void PrivAvcDec_Idct4x4Add_C(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                             int stride) {
  int16_t d[4][4];
  Scale4x4(coefficients, dequant, d);
  Transform4x4Add(dst, d, stride);
  // The picture decoder clears the coefficient buffer only at the start of a picture or on
  // failure, so leftovers here would leak into a later block.
  std::memset(coefficients, 0, 16 * sizeof(int16_t));
}

void PrivAvcDec_Idct8x8As4x4Add_C(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                  int stride) {
  PrivAvcDec_Idct4x4Add_C(dst, coefficients, dequant, stride);
  PrivAvcDec_Idct4x4Add_C(dst + 4, coefficients + 16, dequant, stride);
  // Blocks lie in raster order, 16 coefficients each and four to a macroblock row, so the block
  // below starts 64 further on.
  PrivAvcDec_Idct4x4Add_C(dst + 4 * stride, coefficients + 64, dequant, stride);
  PrivAvcDec_Idct4x4Add_C(dst + 4 * stride + 4, coefficients + 80, dequant, stride);
}

void PrivAvcDec_Idct8x8Add_C(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                             int stride) {
  // Maps the eight x positions to three rows of dequantisation factors; x = 5 uses group 1,
  // entries 8 to 15.
  static constexpr int kGroup[8] = {0, 1, 2, 1, 0, 1, 2, 1};
  int16_t d[8][8];
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y)
      d[x][y] = Wrap(coefficients[8 * x + y] * dequant[8 * kGroup[x] + y]);
  }
  for (int y = 0; y < 8; ++y) {
    int16_t row[8];
    // The first index of d is x, so a row is not contiguous and has to be gathered for Butterfly8.
    // The columns below are contiguous and are passed directly.
    for (int x = 0; x < 8; ++x) row[x] = d[x][y];
    Butterfly8(row);
    for (int x = 0; x < 8; ++x) d[x][y] = row[x];
  }
  for (int x = 0; x < 8; ++x) Butterfly8(d[x]);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = Reconstruct(dst[y * stride + x], d[x][y]);
  }
  std::memset(coefficients, 0, 64 * sizeof(int16_t));
}

void PrivAvcDec_ChromaIdctAdd_C(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                int stride) {
  int16_t d[4][4][4];
  for (int k = 0; k < 4; ++k) Scale4x4(coefficients + 16 * k, dequant, d[k]);
  // The 2x2 transform of H.264 8.5.11.1 on the scaled DC values, halved.
  const int16_t d0 = d[0][0][0], d1 = d[1][0][0], d2 = d[2][0][0], d3 = d[3][0][0];
  // The sum wraps before it is halved. A lone d0 of 8 gives 4 in all four blocks.
  d[0][0][0] = static_cast<int16_t>(Wrap(d0 + d1 + d2 + d3) >> 1);
  d[1][0][0] = static_cast<int16_t>(Wrap(d0 - d1 + d2 - d3) >> 1);
  d[2][0][0] = static_cast<int16_t>(Wrap(d0 + d1 - d2 - d3) >> 1);
  d[3][0][0] = static_cast<int16_t>(Wrap(d0 - d1 - d2 + d3) >> 1);
  for (int k = 0; k < 4; ++k)
    Transform4x4Add(dst + (k >> 1) * 4 * stride + (k & 1) * 4, d[k], stride);
  std::memset(coefficients, 0, 64 * sizeof(int16_t));
}

}  // namespace
}  // namespace portable

void FillTransformKernels(PrivAvcKernelTable& table) {
  table.idct4x4Add = portable::PrivAvcDec_Idct4x4Add_C;
  table.idct8x8As4x4Add = portable::PrivAvcDec_Idct8x8As4x4Add_C;
  table.idct8x8Add = portable::PrivAvcDec_Idct8x8Add_C;
  table.chromaIdctAdd = portable::PrivAvcDec_ChromaIdctAdd_C;
}

}  // namespace zorik::privavc
