// Residual reconstruction: the inverse DST and DCT of H.265 8.6.4.2, transform skip, the
// transquant bypass, and PCM samples (8.4.4.1).
#include <array>

#include "common/arithmetic.h"
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

// One inverse transform of n = 2^kLog2Size points, by the even and odd halves of the matrix:
// out[x] = sum of T[k][x] * in[k] over k < limit, with in[k] at in[k * step].
template <int kLog2Size>
void Inverse1D(const int* in, int step, int limit, int* out) {
  constexpr int n = 1 << kLog2Size;
  // Row k of the n-point matrix is row k << rowShift of the 32-point one, so kDct serves all
  // sizes: for n = 8, row 1 is kDct[4].
  constexpr int rowShift = 5 - kLog2Size;
  if constexpr (kLog2Size == 2) {
    // The 4-point case ends the recursion. Inputs from limit on count as zero and are not read.
    const int c0 = in[0], c1 = limit > 1 ? in[step] : 0, c2 = limit > 2 ? in[2 * step] : 0,
              c3 = limit > 3 ? in[3 * step] : 0;
    const int e0 = 64 * c0 + 64 * c2, e1 = 64 * c0 - 64 * c2;
    const int o0 = 83 * c1 + 36 * c3, o1 = 36 * c1 - 83 * c3;
    out[0] = e0 + o0;
    out[1] = e1 + o1;
    out[2] = e1 - o1;
    out[3] = e0 - o0;
  } else {
    int even[n / 2];
    // The even inputs form a transform of half the size, reached by doubling the step. Of the
    // inputs below limit, (limit + 1) / 2 have an even index: limit 5 leaves 0, 2 and 4, so 3.
    Inverse1D<kLog2Size - 1>(in, 2 * step, (limit + 1) / 2, even);
    int odd[n / 2] = {};
    for (int k = 1; k < limit; k += 2) {
      const int c = in[k * step];
      if (c == 0) continue;
      const int8_t* row = kDct[k << rowShift].data();
      for (int x = 0; x < n / 2; ++x) odd[x] += row[x] * c;
    }
    // Even matrix rows are symmetric about the middle and odd ones change sign there, so one pair
    // of half sums gives both out[x] and its mirror out[n - 1 - x].
    for (int x = 0; x < n / 2; ++x) {
      out[x] = even[x] + odd[x];
      out[n - 1 - x] = even[x] - odd[x];
    }
  }
}

// Coefficients lie row by row, n to a row. Only the first `columns` columns and `rows` rows are
// read, so the caller must pass bounds that enclose each nonzero coefficient and do not exceed n.
template <int kBitDepth, int kLog2Size>
void InverseDct(uint8_t* dst, const int16_t* coefficients, int stride, int columns, int rows) {
  constexpr int n = 1 << kLog2Size;
  constexpr int shift2 = 20 - kBitDepth;
  int intermediate[n * n];
  int residual[n * n];
  int column[n] = {}, result[n];
  // First stage, down each column that holds a coefficient; the others stay zero.
  for (int x = 0; x < n; ++x) {
    if (x >= columns) {
      for (int y = 0; y < n; ++y) intermediate[y * n + x] = 0;
      continue;
    }
    for (int k = 0; k < rows; ++k) column[k] = coefficients[k * n + x];
    Inverse1D<kLog2Size>(column, 1, rows, result);
    // The first stage is rounded and held to 16 bits before the second multiplies it again. A lone
    // DC coefficient of 64 gives (4096 + 64) >> 7 = 32 here, and at 8 bits (2048 + 2048) >> 12 = 1
    // in the second stage.
    for (int y = 0; y < n; ++y) intermediate[y * n + x] = Saturate16((result[y] + 64) >> 7);
  }
  for (int y = 0; y < n; ++y) {
    // Each row has to be transformed, as the first stage spreads a column over all n rows, but its
    // inputs from `columns` on are zero and can be left out.
    Inverse1D<kLog2Size>(intermediate + y * n, 1, columns, result);
    for (int x = 0; x < n; ++x) residual[y * n + x] = (result[x] + (1 << (shift2 - 1))) >> shift2;
  }
  AddClipped<kBitDepth>(dst, stride, residual, n);
}

// Gives what InverseDct gives when only coefficient 0 is nonzero: the first matrix row is 64
// throughout, so all residuals are equal. Both roundings and the saturation stay separate to match
// it exactly. Coefficient 100 at 8 bits: 6464 >> 7 = 50, then (3200 + 2048) >> 12 = 1.
template <int kBitDepth, int kLog2Size>
void InverseDcOnly(uint8_t* dst, const int16_t* coefficients, int stride) {
  constexpr int n = 1 << kLog2Size;
  constexpr int shift2 = 20 - kBitDepth;
  const int first = Saturate16((64 * coefficients[0] + 64) >> 7);
  const int value = (64 * first + (1 << (shift2 - 1))) >> shift2;
  using Sample = SampleOf<kBitDepth>;
  for (int y = 0; y < n; ++y) {
    // The stride counts bytes, so it is applied before the cast to samples, which take two bytes
    // above 8 bits.
    auto* row = reinterpret_cast<Sample*>(dst + y * stride);
    for (int x = 0; x < n; ++x) row[x] = static_cast<Sample>(ClipPixel<kBitDepth>(row[x] + value));
  }
}

// The unnamed parameters are the column and row bounds of the shared function type; all 16
// coefficients are read whatever they say.
template <int kBitDepth>
void InverseDst(uint8_t* dst, const int16_t* coefficients, int stride, int, int) {
  constexpr int shift2 = 20 - kBitDepth;
  int intermediate[16], residual[16];
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      int sum = 0;
      // k picks the basis row and y the output position, which makes this the inverse direction;
      // swapping the indices would apply the forward transform.
      for (int k = 0; k < 4; ++k) sum += kDst[k][y] * coefficients[k * 4 + x];
      intermediate[y * 4 + x] = Saturate16((sum + 64) >> 7);
    }
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int sum = 0;
      for (int k = 0; k < 4; ++k) sum += kDst[k][x] * intermediate[y * 4 + k];
      residual[y * 4 + x] = (sum + (1 << (shift2 - 1))) >> shift2;
    }
  }
  AddClipped<kBitDepth>(dst, stride, residual, 4);
}

template <int kBitDepth>
void TransformSkip(uint8_t* dst, const int16_t* coefficients, int stride) {
  int residual[16];
  for (int i = 0; i < 16; ++i) {
    // Equals scaling by 128 and then applying the second-stage shift of 20 - kBitDepth, with the
    // common factor of 128 cancelled. Coefficient 40 gives (40 + 16) >> 5 = 1 at 8 bits and (40 +
    // 4) >> 3 = 5 at 10 bits.
    residual[i] = (coefficients[i] + (1 << (12 - kBitDepth))) >> (13 - kBitDepth);
  }
  AddClipped<kBitDepth>(dst, stride, residual, 4);
}

// The coefficients already are the residual here, so they are only widened to the int that
// AddClipped takes, with no scaling or rounding.
template <int kBitDepth, int kLog2Size>
void AddResidual(uint8_t* dst, const int16_t* coefficients, int stride) {
  constexpr int n = 1 << kLog2Size;
  int residual[n * n];
  for (int i = 0; i < n * n; ++i) residual[i] = coefficients[i];
  AddClipped<kBitDepth>(dst, stride, residual, n);
}

template <int kBitDepth>
void Pcm(uint8_t* dstBytes, int stride, int size, HevcBitReader& bits, int pcmBitDepth) {
  using Sample = SampleOf<kBitDepth>;
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<Sample*>(dstBytes + y * stride);
    for (int x = 0; x < size; ++x) {
      // Samples come in raster order and are moved up to the full depth: a 5-bit 31 becomes 248 at
      // 8 bits. pcmBitDepth must not exceed kBitDepth, or the shift count would be negative.
      row[x] = static_cast<Sample>(Bits_Read(bits, pcmBitDepth) << (kBitDepth - pcmBitDepth));
    }
  }
}

}  // namespace

// The portable residual kernels under their table names.
inline constexpr ResidualFn HevcDsp_AddResidual4_C_8bit = AddResidual<8, 2>;
inline constexpr ResidualFn HevcDsp_AddResidual8_C_8bit = AddResidual<8, 3>;
inline constexpr ResidualFn HevcDsp_AddResidual16_C_8bit = AddResidual<8, 4>;
inline constexpr ResidualFn HevcDsp_AddResidual32_C_8bit = AddResidual<8, 5>;
inline constexpr ResidualFn HevcDsp_AddResidual4_C_9bit = AddResidual<9, 2>;
inline constexpr ResidualFn HevcDsp_AddResidual8_C_9bit = AddResidual<9, 3>;
inline constexpr ResidualFn HevcDsp_AddResidual16_C_9bit = AddResidual<9, 4>;
inline constexpr ResidualFn HevcDsp_AddResidual32_C_9bit = AddResidual<9, 5>;
inline constexpr ResidualFn HevcDsp_AddResidual4_C_10bit = AddResidual<10, 2>;
inline constexpr ResidualFn HevcDsp_AddResidual8_C_10bit = AddResidual<10, 3>;
inline constexpr ResidualFn HevcDsp_AddResidual16_C_10bit = AddResidual<10, 4>;
inline constexpr ResidualFn HevcDsp_AddResidual32_C_10bit = AddResidual<10, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDct4_C_8bit = InverseDct<8, 2>;
inline constexpr InverseTransformFn HevcDsp_InvDct8_C_8bit = InverseDct<8, 3>;
inline constexpr InverseTransformFn HevcDsp_InvDct16_C_8bit = InverseDct<8, 4>;
inline constexpr InverseTransformFn HevcDsp_InvDct32_C_8bit = InverseDct<8, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDct4_C_9bit = InverseDct<9, 2>;
inline constexpr InverseTransformFn HevcDsp_InvDct8_C_9bit = InverseDct<9, 3>;
inline constexpr InverseTransformFn HevcDsp_InvDct16_C_9bit = InverseDct<9, 4>;
inline constexpr InverseTransformFn HevcDsp_InvDct32_C_9bit = InverseDct<9, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDct4_C_10bit = InverseDct<10, 2>;
inline constexpr InverseTransformFn HevcDsp_InvDct8_C_10bit = InverseDct<10, 3>;
inline constexpr InverseTransformFn HevcDsp_InvDct16_C_10bit = InverseDct<10, 4>;
inline constexpr InverseTransformFn HevcDsp_InvDct32_C_10bit = InverseDct<10, 5>;
inline constexpr InverseTransformFn HevcDsp_InvDst4_C_8bit = InverseDst<8>;
inline constexpr InverseTransformFn HevcDsp_InvDst4_C_9bit = InverseDst<9>;
inline constexpr InverseTransformFn HevcDsp_InvDst4_C_10bit = InverseDst<10>;
inline constexpr PcmFn HevcDsp_PcmSamples_C_8bit = Pcm<8>;
inline constexpr PcmFn HevcDsp_PcmSamples_C_9bit = Pcm<9>;
inline constexpr PcmFn HevcDsp_PcmSamples_C_10bit = Pcm<10>;
inline constexpr ResidualFn HevcDsp_TransformSkip4_C_8bit = TransformSkip<8>;
inline constexpr ResidualFn HevcDsp_TransformSkip4_C_9bit = TransformSkip<9>;
inline constexpr ResidualFn HevcDsp_TransformSkip4_C_10bit = TransformSkip<10>;

// A slot index is the log2 of the block size less 2, so 0 to 3 stand for 4 x 4 to 32 x 32. The DST
// and transform skip exist for 4 x 4 alone and have no index.
template <int kBitDepth>
void FillTransformKernels(HevcDspFuncs& funcs) {
  funcs.pcm = Pcm<kBitDepth>;
  funcs.addResidual[0] = AddResidual<kBitDepth, 2>;
  funcs.addResidual[1] = AddResidual<kBitDepth, 3>;
  funcs.addResidual[2] = AddResidual<kBitDepth, 4>;
  funcs.addResidual[3] = AddResidual<kBitDepth, 5>;
  funcs.transformSkip4x4 = TransformSkip<kBitDepth>;
  funcs.inverseDst4x4 = InverseDst<kBitDepth>;
  funcs.inverseDct[0] = InverseDct<kBitDepth, 2>;
  funcs.inverseDct[1] = InverseDct<kBitDepth, 3>;
  funcs.inverseDct[2] = InverseDct<kBitDepth, 4>;
  funcs.inverseDct[3] = InverseDct<kBitDepth, 5>;
  funcs.inverseDcOnly[0] = InverseDcOnly<kBitDepth, 2>;
  funcs.inverseDcOnly[1] = InverseDcOnly<kBitDepth, 3>;
  funcs.inverseDcOnly[2] = InverseDcOnly<kBitDepth, 4>;
  funcs.inverseDcOnly[3] = InverseDcOnly<kBitDepth, 5>;
}

// The template's body is in this source file, so other files can link only to the depths
// instantiated here. They match the cases of ForBitDepth; a new depth has to be added in both
// places.
template void FillTransformKernels<8>(HevcDspFuncs&);
template void FillTransformKernels<9>(HevcDspFuncs&);
template void FillTransformKernels<10>(HevcDspFuncs&);

}  // namespace zorik::hevc
