// The inverse 8x8 and 4x4 transforms and the chroma residual addition. Sums wrap in 32 bits,
// as the vector forms' lanes do; residuals saturate to 16 bits before they are added.
#include <cstring>

#include "common/arithmetic.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

using u32 = uint32_t;

// One 8-point transform of c[0], c[step], ... c[7 * step], in wrapping arithmetic.
inline void Transform8(const u32* c, int step, u32* out) {
  // A step of 1 walks a row and a step of 8 walks a column of the row-major 8x8 array, so both
  // passes share this function.
  const auto at = [&](int k) { return c[k * step]; };
  const u32 a = 8 * at(0) + 8 * at(4), b = 8 * at(0) - 8 * at(4);
  const u32 p = 10 * at(2) + 4 * at(6), q = 4 * at(2) - 10 * at(6);
  const u32 e0 = a + p, e1 = b + q, e2 = b - q, e3 = a - p;
  // The odd outputs share these partial sums. Expanded, o0 = 4 * m1 + m2 is 12 c1 + 10 c3 + 6 c5 +
  // 3 c7.
  const u32 m1 = 3 * at(1) + 2 * at(3) + 2 * at(5), m2 = 2 * at(3) - 2 * at(5) + 3 * at(7);
  const u32 m3 = 2 * at(1) - 3 * at(3) + 2 * at(7), m4 = 2 * at(1) - 3 * at(5) - 2 * at(7);
  const u32 o0 = 4 * m1 + m2, o1 = m3 + 4 * m4, o2 = 4 * m3 - m4, o3 = m1 - 4 * m2;
  // Outputs n and 7 - n share the same even and odd parts and differ only in the sign of the odd
  // one.
  out[0] = e0 + o0, out[1] = e1 + o1, out[2] = e2 + o2, out[3] = e3 + o3;
  out[4] = e3 - o3, out[5] = e2 - o2, out[6] = e1 - o1, out[7] = e0 - o0;
}

inline void Transform4(const u32* c, int step, u32* out) {
  const u32 e0 = 4 * c[0] + 4 * c[2 * step], e1 = 4 * c[0] - 4 * c[2 * step];
  const u32 o0 = 5 * c[step] + 2 * c[3 * step], o1 = 2 * c[step] - 5 * c[3 * step];
  out[0] = e0 + o0, out[1] = e1 + o1, out[2] = e1 - o1, out[3] = e0 - o0;
}

// Sums stay unsigned so that overflow wraps; the cast back makes the shift keep the sign, so
// 0xFFFFFFF8 >> 3 gives -1.
inline int ArithmeticShift(u32 value, int shift) { return static_cast<int32_t>(value) >> shift; }

// The residual of an 8x8 block: rows >> 3, then (S + 1024) >> 11 of each column sum S.
void Inverse8x8(int32_t* coeffs, int16_t (&residual)[64]) {
  u32 rows[64];
  for (int v = 0; v < 8; ++v) {
    // A row without coefficients, as most are, transforms to zeros.
    const u32* row = reinterpret_cast<const u32*>(coeffs) + 8 * v;
    u32 any = 0;
    for (int x = 0; x < 8; ++x) any |= row[x];
    if (any == 0) {
      std::memset(rows + 8 * v, 0, 8 * sizeof(u32));
      continue;
    }
    u32 out[8];
    Transform8(row, 1, out);
    // Shifted as signed, then stored unsigned again so that the column sums wrap too.
    for (int x = 0; x < 8; ++x) rows[8 * v + x] = static_cast<u32>(ArithmeticShift(out[x], 3));
  }
  for (int x = 0; x < 8; ++x) {
    u32 out[8];
    Transform8(rows + x, 8, out);
    // With a lone DC of 128, each row output is 1024 >> 3 = 128 and each column sum 1024, so the
    // residual is 2048 >> 11 = 1; a DC of 127 gives 0.
    for (int y = 0; y < 8; ++y)
      residual[8 * y + x] = Saturate16(ArithmeticShift(out[y] + 1024, 11));
  }
  // The block is used up here: callers get the array back zeroed, ready for coefficients of the
  // next one.
  std::memset(coeffs, 0, 64 * sizeof(int32_t));
}

// Works in place: dst must already hold the prediction.
void Idct8x8Add(uint8_t* dst, int32_t* coeffs, int stride) {
  int16_t residual[64];
  Inverse8x8(coeffs, residual);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      dst[y * stride + x] = ClipSample(dst[y * stride + x] + residual[8 * y + x]);
  }
}

// Stores the residual instead of adding it; stride counts 16-bit elements, not bytes.
void Idct8x8Chroma(int16_t* residual, int32_t* coeffs, int stride) {
  int16_t block[64];
  Inverse8x8(coeffs, block);
  for (int y = 0; y < 8; ++y)
    std::memcpy(residual + y * stride, block + 8 * y, 8 * sizeof(int16_t));
}

// Takes the 16 coefficients from the front of the array, four to a row. The row pass does not
// shift, so all scaling waits for the end: a lone DC of 32 becomes 128, then 512, and (512 + 512)
// >> 10 = 1.
void Idct4x4Add(uint8_t* dst, int32_t* coeffs, int stride) {
  u32 rows[16];
  for (int v = 0; v < 4; ++v)
    Transform4(reinterpret_cast<const u32*>(coeffs) + 4 * v, 1, rows + 4 * v);
  for (int x = 0; x < 4; ++x) {
    u32 out[4];
    Transform4(rows + x, 4, out);
    for (int y = 0; y < 4; ++y) {
      const int r = Saturate16(ArithmeticShift(out[y] + 512, 10));
      dst[y * stride + x] = ClipSample(dst[y * stride + x] + r);
    }
  }
  // Clears 64 entries although 16 are read, so coeffs must point to a full 8x8 array.
  std::memset(coeffs, 0, 64 * sizeof(int32_t));
}

// The residual is planar, 64 values for the even bytes and then 64 for the odd ones, while pred
// and dst interleave them. With equal strides pred may be dst, as inter macroblocks pass it, since
// each sample is read before it is overwritten.
void ChromaAddResidual(int16_t* residual, const uint8_t* pred, uint8_t* dst, int dstStride,
                       int predStride) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      dst[y * dstStride + 2 * x] = ClipSample(pred[y * predStride + 2 * x] + residual[8 * y + x]);
      dst[y * dstStride + 2 * x + 1] =
          ClipSample(pred[y * predStride + 2 * x + 1] + residual[64 + 8 * y + x]);
    }
  }
  std::memset(residual, 0, 128 * sizeof(int16_t));
}

constexpr T6IdctAddFn T6Dsp_Idct8x8Add_C = Idct8x8Add;
constexpr T6IdctResidualFn T6Dsp_Idct8x8AddChroma_C = Idct8x8Chroma;
constexpr T6IdctAddFn T6Dsp_Idct4x4Add_C = Idct4x4Add;
constexpr T6ChromaAddFn T6Dsp_ChromaAddResidual8x8_C = ChromaAddResidual;

}  // namespace

// Runs before the SSE2 filler, which replaces these same five entries when the CPU allows it.
void FillTransformPortable(T6DspTable& table) {
  table.idct8x8Add = T6Dsp_Idct8x8Add_C;
  table.idct8x8Chroma = T6Dsp_Idct8x8AddChroma_C;
  table.idct4x4Add = T6Dsp_Idct4x4Add_C;
  table.chromaAddResidual = T6Dsp_ChromaAddResidual8x8_C;
  table.splitCbCr = Dsp_SplitCbCr_C;
}

}  // namespace zorik::t6
