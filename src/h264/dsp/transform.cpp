// The inverse transforms of H.264 8.5.12 and 8.5.13 with the residual added to the prediction.
#include "h264/dsp/transform.h"

#include "common/arithmetic.h"

namespace zorik::h264 {

void H264Dsp_IdctAdd4x4_C(uint8_t* dst, int16_t* coefficients, int stride) {
  int block[16];
  for (int i = 0; i < 4; ++i) {
    const int16_t* d = coefficients + 4 * i;
    const int e0 = d[0] + d[2], e1 = d[0] - d[2];
    const int e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
    block[4 * i + 0] = e0 + e3;
    block[4 * i + 1] = e1 + e2;
    block[4 * i + 2] = e1 - e2;
    block[4 * i + 3] = e0 - e3;
  }
  for (int x = 0; x < 4; ++x) {
    const int* f = block + x;
    const int g0 = f[0] + f[8], g1 = f[0] - f[8];
    const int g2 = (f[4] >> 1) - f[12], g3 = f[4] + (f[12] >> 1);
    const int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
    for (int y = 0; y < 4; ++y) {
      uint8_t& sample = dst[y * stride + x];
      sample = ClipSample(sample + ((h[y] + 32) >> 6));
    }
  }
  for (int i = 0; i < 16; ++i) coefficients[i] = 0;
}

namespace {

// One dimension of the 8x8 transform on eight values `step` apart.
void Transform8(const int* in, int* out, int step) {
  const int d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
  const int d4 = in[4 * step], d5 = in[5 * step], d6 = in[6 * step], d7 = in[7 * step];
  const int a0 = d0 + d4, a4 = d0 - d4;
  const int a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
  const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int a1 = -d3 + d5 - d7 - (d7 >> 1);
  const int a3 = d1 + d7 - d3 - (d3 >> 1);
  const int a5 = -d1 + d7 + d5 + (d5 >> 1);
  const int a7 = d3 + d5 + d1 + (d1 >> 1);
  const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
  const int b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  out[0] = b0 + b7;
  out[step] = b2 + b5;
  out[2 * step] = b4 + b3;
  out[3 * step] = b6 + b1;
  out[4 * step] = b6 - b1;
  out[5 * step] = b4 - b3;
  out[6 * step] = b2 - b5;
  out[7 * step] = b0 - b7;
}

}  // namespace

void H264Dsp_IdctAdd8x8_C(uint8_t* dst, int16_t* coefficients, int stride) {
  int in[64], rows[64], columns[64];
  for (int i = 0; i < 64; ++i) in[i] = coefficients[i];
  for (int i = 0; i < 8; ++i) Transform8(in + 8 * i, rows + 8 * i, 1);
  for (int x = 0; x < 8; ++x) Transform8(rows + x, columns + x, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      uint8_t& sample = dst[y * stride + x];
      sample = ClipSample(sample + ((columns[8 * y + x] + 32) >> 6));
    }
  }
  for (int i = 0; i < 64; ++i) coefficients[i] = 0;
}

}  // namespace zorik::h264
