// The portable residual kernels. They compute in 32 bits; on hostile levels the sums wrap.
#include "h264/dsp/transform.h"

#include "common/arithmetic.h"

namespace zorik::h264 {

namespace {

// The scalings of one coefficient at raster position `p` of its block.
struct Prescaled {
  int32_t operator()(int16_t c, int) const { return c; }
};
struct Flat4x4 {
  const uint16_t* row;
  int32_t operator()(int16_t c, int p) const { return c * row[p & 7]; }
};
struct Scaled4x4 {
  const int32_t* levelScale;
  LevelScaling scaling;
  int32_t operator()(int16_t c, int p) const { return scaling(c, levelScale[p]); }
};
// The 8x8 block's coefficients are kept to 16 bits after scaling.
struct Flat8x8 {
  const uint16_t* row;
  int32_t operator()(int16_t c, int p) const {
    return static_cast<int16_t>((c * row[p & 31] + 2) >> 2);
  }
};
struct Scaled8x8 {
  const int32_t* levelScale;
  LevelScaling scaling;
  int32_t operator()(int16_t c, int p) const {
    return static_cast<int16_t>(scaling(c, levelScale[p]));
  }
};

// One dimension of the 4x4 transform (8.5.12.2) on four values `step` apart, wrapping.
void Transform4(const uint32_t* in, uint32_t* out, int step) {
  const auto half = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 1); };
  const uint32_t d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
  const uint32_t e0 = d0 + d2, e1 = d0 - d2, e2 = half(d1) - d3, e3 = d1 + half(d3);
  out[0] = e0 + e3;
  out[step] = e1 + e2;
  out[2 * step] = e1 - e2;
  out[3 * step] = e0 - e3;
}

// Clip(prediction + ((r + 32) >> 6)) for a block of kSize x kSize residuals.
template <int kSize>
void AddResidual(uint8_t* dst, int stride, const uint32_t* residual) {
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t& sample = dst[y * stride + x];
      const int32_t r = static_cast<int32_t>(residual[kSize * y + x] + 32) >> 6;
      sample = ClipSample(sample + r);
    }
  }
}

template <typename Scale>
void IdctAdd4x4(uint8_t* dst, int16_t* coefficients, int stride, const Scale& scale) {
  uint32_t in[16], rows[16], columns[16];
  for (int p = 0; p < 16; ++p) in[p] = static_cast<uint32_t>(scale(coefficients[p], p));
  for (int y = 0; y < 4; ++y) Transform4(in + 4 * y, rows + 4 * y, 1);
  for (int x = 0; x < 4; ++x) Transform4(rows + x, columns + x, 4);
  AddResidual<4>(dst, stride, columns);
  for (int p = 0; p < 16; ++p) coefficients[p] = 0;
}

// The four 4x4 blocks of an 8x8 quadrant: blocks 0, 1, 4 and 5 of the macroblock's raster.
template <typename Scale>
void IdctAdd4x4Quad(uint8_t* dst, int16_t* coefficients, int stride, const Scale& scale) {
  IdctAdd4x4(dst, coefficients, stride, scale);
  IdctAdd4x4(dst + 4, coefficients + 16, stride, scale);
  IdctAdd4x4(dst + 4 * stride, coefficients + 64, stride, scale);
  IdctAdd4x4(dst + 4 * stride + 4, coefficients + 80, stride, scale);
}

// One dimension of the 8x8 transform (8.5.13.2) on eight values `step` apart.
void Transform8(const int32_t* in, int32_t* out, int step) {
  const int32_t d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
  const int32_t d4 = in[4 * step], d5 = in[5 * step], d6 = in[6 * step], d7 = in[7 * step];
  const int32_t a0 = d0 + d4, a4 = d0 - d4;
  const int32_t a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
  const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int32_t a1 = -d3 + d5 - d7 - (d7 >> 1);
  const int32_t a3 = d1 + d7 - d3 - (d3 >> 1);
  const int32_t a5 = -d1 + d7 + d5 + (d5 >> 1);
  const int32_t a7 = d3 + d5 + d1 + (d1 >> 1);
  const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
  const int32_t b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  out[0] = b0 + b7;
  out[step] = b2 + b5;
  out[2 * step] = b4 + b3;
  out[3 * step] = b6 + b1;
  out[4 * step] = b6 - b1;
  out[5 * step] = b4 - b3;
  out[6 * step] = b2 - b5;
  out[7 * step] = b0 - b7;
}

// The scaled coefficients are 16-bit values, so no intermediate leaves 32 bits; the rounding 32
// is added last.
template <typename Scale>
void IdctAdd8x8(uint8_t* dst, int16_t* coefficients, int stride, const Scale& scale) {
  int32_t in[64], rows[64], columns[64];
  for (int p = 0; p < 64; ++p) in[p] = scale(coefficients[p], p);
  for (int y = 0; y < 8; ++y) Transform8(in + 8 * y, rows + 8 * y, 1);
  for (int x = 0; x < 8; ++x) Transform8(rows + x, columns + x, 8);
  uint32_t residual[64];
  for (int p = 0; p < 64; ++p) residual[p] = static_cast<uint32_t>(columns[p]);
  AddResidual<8>(dst, stride, residual);
  for (int p = 0; p < 64; ++p) coefficients[p] = 0;
}

// The Intra_16x16 residual (8.5.10): scaled DC levels into entry 0 of each block, the AC levels
// scaled in place to 16 bits, then each block through the transform-only kernel. A block of an
// uncoded quadrant whose DC is 0 is all zero and left alone.
template <typename Finish, typename Scale>
void Intra16x16ResidualAdd(uint8_t* dst, const int16_t* dc, int16_t* coefficients, int stride,
                           int cbp, Finish&& finish, const Scale& scale) {
  int16_t scaledDc[16];
  TransformLumaDc(dc, finish, scaledDc);
  for (int block = 0; block < 16; ++block) {
    int16_t* c = coefficients + 16 * block;
    c[0] = scaledDc[block];
    for (int p = 1; p < 16; ++p) c[p] = static_cast<int16_t>(scale(c[p], p));
  }
  for (int q = 0; q < 4; ++q) {
    const int ac = cbp >> q & 1;
    for (int k = 0; k < 4; ++k) {
      const int bx = 2 * (q & 1) + (k & 1), by = 2 * (q >> 1) + (k >> 1);
      int16_t* c = coefficients + 16 * (4 * by + bx);
      if (!ac && c[0] == 0) continue;
      H264Dsp_IdctAdd4x4NoDequant_C(dst + 4 * bx + 4 * by * stride, c, stride, ac);
    }
  }
}

// Both chroma components of a macroblock into the interleaved plane: `dc` gives each block's
// scaled DC, `scale` the AC scaling of component c, which both families keep to 16 bits as the
// SIMD forms do.
template <typename Dc, typename Scale>
void ChromaResidualAdd(uint8_t* dst, int16_t* coefficients, int stride, Dc&& dc, Scale&& scale) {
  for (int c = 0; c < 2; ++c) {
    int16_t* blocks = coefficients + 64 * c;
    const int16_t levels[4] = {blocks[0], blocks[16], blocks[32], blocks[48]};
    int16_t scaledDc[4];
    TransformChromaDc(
        levels, [&](int32_t f) { return dc(c, f); }, scaledDc);
    for (int k = 0; k < 4; ++k) {
      int16_t* block = blocks + 16 * k;
      uint32_t in[16], rows[16], columns[16];
      in[0] = static_cast<uint32_t>(scaledDc[k]);
      for (int p = 1; p < 16; ++p) in[p] = static_cast<uint32_t>(scale(c, block[p], p));
      for (int y = 0; y < 4; ++y) Transform4(in + 4 * y, rows + 4 * y, 1);
      for (int x = 0; x < 4; ++x) Transform4(rows + x, columns + x, 4);
      uint8_t* origin = dst + c + 8 * (k & 1) + 4 * (k >> 1) * stride;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          uint8_t& sample = origin[y * stride + 2 * x];
          const int32_t r = static_cast<int32_t>(columns[4 * y + x] + 32) >> 6;
          sample = ClipSample(sample + r);
        }
      }
      for (int p = 0; p < 16; ++p) block[p] = 0;
    }
  }
}

}  // namespace

void H264Dsp_IdctAdd4x4_C(uint8_t* dst, const int16_t*, int16_t* coefficients,
                          const uint16_t* scale, int stride) {
  IdctAdd4x4(dst, coefficients, stride, Flat4x4{scale});
}

void H264Dsp_IdctAdd4x4Quad_C(uint8_t* dst, const int16_t*, int16_t* coefficients,
                              const uint16_t* scale, int stride) {
  IdctAdd4x4Quad(dst, coefficients, stride, Flat4x4{scale});
}

void H264Dsp_IdctAdd4x4Scaled_C(uint8_t* dst, const int16_t*, int16_t* coefficients, int stride,
                                const int32_t* levelScale, int qp) {
  IdctAdd4x4(dst, coefficients, stride, Scaled4x4{levelScale, LevelScaling::For(qp, 4)});
}

void H264Dsp_IdctAdd4x4QuadScaled_C(uint8_t* dst, const int16_t*, int16_t* coefficients, int stride,
                                    const int32_t* levelScale, int qp) {
  IdctAdd4x4Quad(dst, coefficients, stride, Scaled4x4{levelScale, LevelScaling::For(qp, 4)});
}

void H264Dsp_IdctAdd4x4NoDequant_C(uint8_t* dst, int16_t* coefficients, int stride, int acPresent) {
  if (!acPresent) {
    for (int p = 1; p < 16; ++p) coefficients[p] = 0;
  }
  IdctAdd4x4(dst, coefficients, stride, Prescaled{});
}

void H264Dsp_IdctAdd8x8_C(uint8_t* dst, int16_t* coefficients, const uint16_t* scale, int stride) {
  IdctAdd8x8(dst, coefficients, stride, Flat8x8{scale});
}

void H264Dsp_IdctAdd8x8Scaled_C(uint8_t* dst, int16_t* coefficients, int stride,
                                const int32_t* levelScale, int qp) {
  IdctAdd8x8(dst, coefficients, stride, Scaled8x8{levelScale, LevelScaling::For(qp, 6)});
}

void H264Dsp_Intra16x16ResidualAdd_C(uint8_t* dst, int16_t* dc, int16_t* coefficients,
                                     const uint16_t* scale, int stride, int cbp) {
  const uint32_t factor = scale[0];
  Intra16x16ResidualAdd(
      dst, dc, coefficients, stride, cbp,
      [factor](uint32_t f) { return static_cast<int32_t>(f * factor + 2) >> 2; }, Flat4x4{scale});
}

void H264Dsp_Intra16x16ResidualAddScaled_C(uint8_t* dst, int16_t* dc, int16_t* coefficients, int qp,
                                           const int32_t* levelScale, int stride, int cbp) {
  const LevelScaling dcScaling = LevelScaling::For(qp, 6);
  Intra16x16ResidualAdd(
      dst, dc, coefficients, stride, cbp,
      [&](uint32_t f) { return dcScaling(static_cast<int32_t>(f), levelScale[0]); },
      Scaled4x4{levelScale, LevelScaling::For(qp, 4)});
}

void H264Dsp_ChromaResidualAdd_C(uint8_t* dst, int16_t* coefficients, const uint16_t* scaleCb,
                                 const uint16_t* scaleCr, int stride) {
  const uint16_t* rows[2] = {scaleCb, scaleCr};
  ChromaResidualAdd(
      dst, coefficients, stride, [&](int c, int32_t f) { return FlatChromaDc(f, rows[c][0]); },
      [&](int c, int16_t level, int p) {
        return static_cast<int16_t>(Flat4x4{rows[c]}(level, p));
      });
}

void H264Dsp_ChromaResidualAddScaled_C(uint8_t* dst, int16_t* coefficients, int stride,
                                       const int32_t* const* levelScale, const int* qp) {
  const Scaled4x4 ac[2] = {{levelScale[0], LevelScaling::For(qp[0], 4)},
                           {levelScale[1], LevelScaling::For(qp[1], 4)}};
  ChromaResidualAdd(
      dst, coefficients, stride,
      [&](int c, int32_t f) { return ScaledChromaDc(f, levelScale[c][0], qp[c]); },
      [&](int c, int16_t level, int p) { return static_cast<int16_t>(ac[c](level, p)); });
}

void FillResidualKernels(H264DspTable& table) {
  H264ResidualKernels& r = table.residual;
  r.chromaResidualAddScaled = H264Dsp_ChromaResidualAddScaled_C;
  r.chromaResidualAdd = H264Dsp_ChromaResidualAdd_C;
  r.intra16x16ResidualAddScaled = H264Dsp_Intra16x16ResidualAddScaled_C;
  r.idctAdd8x8Scaled = H264Dsp_IdctAdd8x8Scaled_C;
  r.idctAdd4x4QuadScaled = H264Dsp_IdctAdd4x4QuadScaled_C;
  r.idctAdd4x4Scaled = H264Dsp_IdctAdd4x4Scaled_C;
  r.intra16x16ResidualAdd = H264Dsp_Intra16x16ResidualAdd_C;
  r.idctAdd8x8 = H264Dsp_IdctAdd8x8_C;
  r.idctAdd4x4Quad = H264Dsp_IdctAdd4x4Quad_C;
  r.idctAdd4x4 = H264Dsp_IdctAdd4x4_C;
  r.idctAdd4x4NoDequant = H264Dsp_IdctAdd4x4NoDequant_C;
}

}  // namespace zorik::h264
